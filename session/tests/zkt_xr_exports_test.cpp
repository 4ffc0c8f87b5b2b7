// The OpenXR-style family on a real Deviceless session.
#include <gtest/gtest.h>

#include "session/zkt_xr_api.hpp"
#include "support/session_helpers.hpp"

namespace session_test {
namespace {

TEST(ZktXrExports, WithoutDeviceEnumerationLibraryCreateFailsMapped) {
    DevicelessEnvironment environment;
    const ZktXrSessionCreateInfo info{0, 3, 1};
    XrSession* session = nullptr;
    // The inner code -3 passes through the same mapping that MapResult shows, where -3 becomes -2.
    EXPECT_EQ(zkt_xrCreateSession(&info, &session), -2);  // -3: no library to list devices with
    EXPECT_EQ(session, nullptr);
    ZktXrPlatformSpecificData data{};
    // A null session is accepted here, while the camera gain call below answers -12 for one.
    EXPECT_EQ(zkt_xr_extGetPlatformSpecificData(nullptr, &data), 0);  // the defaults
    EXPECT_FLOAT_EQ(data.widthM, 0.3442176f);
    EXPECT_EQ(data.heightPx, 2160);
    EXPECT_EQ(zkt_xr_extGetCameraGain(nullptr, nullptr), -12);
    EXPECT_EQ(zkt_xr_debugGetFloatWithQuery(), 0);
}

TEST(ZktXrExports, FrameCallsOnARunningSession) {
    DevicelessEnvironment environment;
    const DeviceEnumerationRecord device = environment.device();
    XrSession* session = nullptr;
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session), 0);
    // Starts at a value the test never expects, so the 1 below must have been written by the poll.
    std::int32_t state = -1;
    EXPECT_EQ(zkt_xrPollEvent(session, &state), 0);  // a new state: idle
    EXPECT_EQ(state, 1);
    // Polling compares with the state last reported: 0 announces a change, 4 says there was none.
    EXPECT_EQ(zkt_xrPollEvent(session, &state), 4);  // unchanged
    EXPECT_EQ(state, 1);
    EXPECT_EQ(zkt_xrBeginFrame(session), -16);  // not running

    ASSERT_EQ(zkt_xrBeginSession(session), 0);  // returns once running
    // A single poll reports 3 straight away, so steps passed on the way to running do not queue up
    // as separate events.
    EXPECT_EQ(zkt_xrPollEvent(session, &state), 0);
    EXPECT_EQ(state, 3);
    ASSERT_EQ(zkt_xrBeginFrame(session), 0);
    ZktXrView views[3];
    EXPECT_EQ(zkt_xrLocateViews(session, nullptr, views), 0);  // tracked
    Pose head;
    std::uint8_t tracked = 0;
    ASSERT_EQ(vaxo_zorqGetCachedPose(session, 0, &head, &tracked), 0);
    // Holds only if both calls saw the same head pose, so nothing that could refresh it belongs
    // between them.
    EXPECT_FLOAT_EQ(views[0].pose.position.x, -head.position.x);  // convention 0 mirrors x and z
    EXPECT_FLOAT_EQ(views[0].pose.position.z, -head.position.z);
    Matrix4x4 matrices[3];
    EXPECT_EQ(zkt_xr_extGetProjectionMatrix(session, nullptr, matrices), 0);
    EXPECT_EQ(matrices[1].at(2, 3), -1.0f);
    ZktXrDisplayLocation location{};
    EXPECT_EQ(zkt_xr_extLocateDisplay(session, nullptr, &location), 0);
    EXPECT_EQ(location.pixelCount, 3840 * 2160);
    // The frame begun above is closed before the session ends, and the session ends before it is
    // destroyed.
    EXPECT_EQ(zkt_xrEndFrame(session), 0);  // nothing to submit to: still 0
    EXPECT_EQ(zkt_xrEndSession(session), 0);
    EXPECT_EQ(zkt_xrDestroySession(&session), 0);
}

}  // namespace
}  // namespace session_test
