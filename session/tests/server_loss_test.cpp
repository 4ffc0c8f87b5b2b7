// A server that dies under a running session: the session reports the loss through its error
// list within the send budget, and no call of the application's thread hangs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "middleware/runtime/waits.hpp"
#include "support/session_helpers.hpp"

namespace session_test {
namespace {

TEST(ServerLoss, KilledServerGivesTimedOutErrorAndCallsStayPrompt) {
    DevicelessEnvironment environment;
    const DeviceEnumerationRecord device = environment.device();
    XrSession* session = nullptr;
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session), 0);
    ASSERT_EQ(vaxo_zorqBeginSession(session), 0);
    ASSERT_TRUE(waitForState(session, kSessionRunning));
    const std::vector<int> servers = environment.serverPids();
    ASSERT_EQ(servers.size(), 1u);

    ASSERT_EQ(std::system(("kill -KILL " + std::to_string(servers.front())).c_str()), 0);
    // The keep-alive fails once its send budget is spent; allow twice that for a loaded machine.
    const auto bound = 2 * vaxo::zorq::viewcore::scaledWait(vaxo::zorq::viewcore::kSendRetryBudget);
    std::uint16_t pending = 0;
    EXPECT_TRUE(waitUntil(bound + std::chrono::seconds(1), [&] {
        pending = 0;
        vaxo_zorqGetXrSystemErrorNum(session, &pending);
        return pending > 0;
    }));
    NodeResult error;
    ASSERT_EQ(vaxo_zorqGetXrSystemError(session, &error), 0);
    EXPECT_EQ(error.code, -10004);
    EXPECT_EQ(error.text(), "Session with XR device has timed out. Failed to recieve data from the device.");
    EXPECT_EQ(static_cast<int>(error.status), 2);
    EXPECT_TRUE(waitForState(session, kSessionStopping, std::chrono::seconds(2)));

    // The application's calls answer at once: the session is no longer running.
    const auto start = std::chrono::steady_clock::now();
    Pose pose;
    std::uint8_t tracked = 0;
    EXPECT_EQ(vaxo_zorqGetCachedPose(session, 0, &pose, &tracked), kSessionNotRunning);
    EXPECT_EQ(vaxo_zorqUpdateTrackingResultCache(session), kSessionNotRunning);
    EXPECT_EQ(vaxo_zorqEndSession(session), 0);
    EXPECT_EQ(vaxo_zorqDestroySession(&session), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ServerLoss, NoServerToStartGivesStartFailureAndTheSessionGoesBackToIdle) {
    DevicelessEnvironment environment;
    std::filesystem::remove(environment.root() / "install" / "bin" / "trackd");
    const DeviceEnumerationRecord device = environment.device();
    XrSession* session = nullptr;
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session), 0);
    ASSERT_EQ(vaxo_zorqBeginSession(session), 0);
    // An application waiting for running learns that the begin failed: the session is idle.
    EXPECT_TRUE(waitForState(session, kSessionIdle, std::chrono::seconds(5)));
    std::uint16_t pending = 0;
    vaxo_zorqGetXrSystemErrorNum(session, &pending);
    EXPECT_EQ(pending, 1);
    // Taken as a list: up to the count given, oldest first, and they leave the ring.
    NodeResult list[3];
    list[1].code = 77;
    ASSERT_EQ(vaxo_zorqGetXrSystemErrorList(session, 3, list), 0);
    EXPECT_EQ(list[0].code, -10001);
    EXPECT_EQ(list[0].text(), "System error. Failed to start XR middleware.");
    EXPECT_EQ(list[1].code, 77);  // nothing more was pending
    pending = 5;
    vaxo_zorqGetXrSystemErrorNum(session, &pending);
    EXPECT_EQ(pending, 5);
    EXPECT_EQ(stateOf(session), kSessionIdle);

    // It may be begun again, and fails again the same way; an end after the failure finds
    // nothing begun.
    ASSERT_EQ(vaxo_zorqBeginSession(session), 0);
    EXPECT_TRUE(waitForState(session, kSessionIdle, std::chrono::seconds(5)));
    NodeResult again;
    ASSERT_EQ(vaxo_zorqGetXrSystemError(session, &again), 0);
    EXPECT_EQ(again.code, -10001);
    EXPECT_EQ(vaxo_zorqEndSession(session), kSessionNotBegun);
    EXPECT_EQ(vaxo_zorqDestroySession(&session), 0);
}

}  // namespace
}  // namespace session_test
