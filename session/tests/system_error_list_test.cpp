// The session's system-error list over its node error ring, as trackd's nodes fill it.
#include <gtest/gtest.h>

#include "middleware/node_status/node_error_ring.hpp"
#include "platform/os/process.hpp"
#include "support/session_helpers.hpp"

namespace session_test {
namespace {

using vaxo::zorq::xr_recognizer_node_if::NodeStatus;

TEST(SystemErrorList, CountPeekAndListTakeOldestFirst) {
    DevicelessEnvironment environment;
    const DeviceEnumerationRecord device = environment.device("errors");
    XrSession* session = nullptr;
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session), 0);
    // The ring a node of trackd would write for this application.
    const auto ring = vaxo::zorq::middleware::NodeErrorRingView::open(
        environment.graphId(), static_cast<std::uint32_t>(vaxo::platform::currentProcessId()));
    ASSERT_NE(ring, nullptr);
    for (int code : {-21, -22, -23}) ring->push(NodeResult(NodeStatus::Error, code, "node failed"));

    std::uint16_t count = 5;
    ASSERT_EQ(vaxo_zorqGetXrSystemErrorNum(session, &count), 0);
    EXPECT_EQ(count, 8);  // added to the caller's value
    NodeResult oldest;
    ASSERT_EQ(vaxo_zorqGetXrSystemError(session, &oldest), 0);
    EXPECT_EQ(oldest.code, -21);

    NodeResult list[2];
    ASSERT_EQ(vaxo_zorqGetXrSystemErrorList(session, 2, list), 0);
    EXPECT_EQ(list[0].code, -21);
    EXPECT_EQ(list[1].code, -22);
    EXPECT_EQ(list[1].text(), "node failed");
    count = 0;
    vaxo_zorqGetXrSystemErrorNum(session, &count);
    EXPECT_EQ(count, 1);  // the listed ones have been taken
    ASSERT_EQ(vaxo_zorqGetXrSystemError(session, &oldest), 0);
    EXPECT_EQ(oldest.code, -23);

    EXPECT_EQ(vaxo_zorqGetXrSystemErrorList(nullptr, 1, list), kSessionNullHandle);
    EXPECT_EQ(vaxo_zorqDestroySession(&session), 0);
}

}  // namespace
}  // namespace session_test
