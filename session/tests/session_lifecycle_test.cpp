// Sessions against real trackd processes: return codes of create, begin, end and destroy,
// joining, the server's life, and a setting round trip to the Deviceless head-pose node.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>

#include "session/xr_session.hpp"

#include "session/settings_api.hpp"
#include "support/session_helpers.hpp"

namespace session_test {
namespace {

// gtest builds a new fixture for each test, so each has its own environment and a server left by
// one is not counted by another.
class SessionLifecycleTest : public ::testing::Test {
protected:
    DevicelessEnvironment environment;
};

// Begins are counted. Three are made here, two of them answered with a code other than 0, and
// three ends are needed: the first two leave 2 and 1 and answer kSessionStillShared, the third
// reaches 0 and stops the session.
TEST_F(SessionLifecycleTest, BeginStartsTheServerAndTheLastEndLetsItGo) {
    const DeviceEnumerationRecord device = environment.device();
    XrSession* session = nullptr;
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session), 0);
    EXPECT_EQ(stateOf(session), kSessionIdle);
    EXPECT_EQ(vaxo_zorqEndSession(session), kSessionNotBegun);  // never begun

    ASSERT_EQ(vaxo_zorqBeginSession(session), 0);
    // Must follow the first begin directly, while the server is still starting; after the wait
    // below the same call gives kSessionAlreadyRunning.
    EXPECT_EQ(vaxo_zorqBeginSession(session), kSessionBegunNotRunning);  // counted, not yet running
    ASSERT_TRUE(waitForState(session, kSessionRunning, environment));
    EXPECT_EQ(vaxo_zorqBeginSession(session), kSessionAlreadyRunning);
    EXPECT_EQ(environment.serverPids().size(), 1u);

    EXPECT_EQ(vaxo_zorqEndSession(session), kSessionStillShared);
    EXPECT_EQ(vaxo_zorqEndSession(session), kSessionStillShared);
    EXPECT_EQ(stateOf(session), kSessionRunning);
    EXPECT_EQ(vaxo_zorqEndSession(session), 0);
    EXPECT_EQ(stateOf(session), kSessionIdle);
    // The server leaves by itself some time after its last client, so its absence is waited for
    // and not checked at once.
    EXPECT_TRUE(environment.waitForNoServer(std::chrono::seconds(10)));

    // Begun again after it returned to idle, with a fresh server.
    ASSERT_EQ(vaxo_zorqBeginSession(session), 0);
    ASSERT_TRUE(waitForState(session, kSessionRunning, environment));
    EXPECT_EQ(vaxo_zorqEndSession(session), 0);
    EXPECT_EQ(vaxo_zorqDestroySession(&session), 0);
    EXPECT_EQ(session, nullptr);
}

// Both creates return the same pointer, and the session needs as many destroys as creates. The
// handle is cleared by the destroy that really removes the session, not by one that just gives up
// a share.
TEST_F(SessionLifecycleTest, SecondCreateForTheSameDeviceJoins) {
    const DeviceEnumerationRecord device = environment.device("display-a");
    XrSession* first = nullptr;
    XrSession* second = nullptr;
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &first), 0);
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &second), kSessionJoined);
    EXPECT_EQ(first, second);

    XrSession* kept = first;
    EXPECT_EQ(vaxo_zorqDestroySession(&kept), kSessionStillShared);
    EXPECT_EQ(kept, first);  // still shared: the caller's handle stays
    EXPECT_EQ(stateOf(second), kSessionIdle);
    EXPECT_EQ(vaxo_zorqDestroySession(&second), 0);
    EXPECT_EQ(second, nullptr);

    // The variable first still holds the address of the destroyed session. Destroy must recognise
    // it as unregistered from the pointer value, and it clears the caller's handle even though it
    // refuses the call.
    XrSession* gone = first;
    EXPECT_EQ(vaxo_zorqDestroySession(&gone), kSessionNullHandle);  // no longer registered
    EXPECT_EQ(gone, nullptr);
}

// The accepted range is 0 to 255. Cut down to one byte, 256 would become 0, 300 would become 44
// and -1 would become 255, each a plausible id of another graph, so the index has to be refused
// before it is narrowed.
TEST_F(SessionLifecycleTest, GraphIdAboveOneByteIsRefused) {
    DeviceEnumerationRecord device = environment.device("too-far");
    XrSession* session = nullptr;
    for (const std::int32_t index : {256, 300, -1}) {
        device.index = index;
        EXPECT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session), kSessionFailed) << index;
        EXPECT_EQ(session, nullptr);
    }
}

// The other arguments are valid in the null calls, so the handle alone explains the answer. The
// second half uses a session that was created but not begun, which leaves its state as the reason.
TEST_F(SessionLifecycleTest, HandleSystemAndStateAreCheckedInThatOrder) {
    Pose pose;
    std::uint8_t tracked = 0;
    SessionDisplaySpec displayRecord;
    EXPECT_EQ(vaxo_zorqBeginSession(nullptr), kSessionNullHandle);
    EXPECT_EQ(vaxo_zorqGetCachedPose(nullptr, 0, &pose, &tracked), kSessionNullHandle);
    EXPECT_EQ(vaxo_zorqGetDisplaySpec(nullptr, &displayRecord), kSessionNullHandle);
    EXPECT_EQ(vaxo_zorqEnableStereo(nullptr, 1), kSessionNullHandle);
    EXPECT_EQ(vaxo_zorqDestroySession(nullptr), kSessionNullHandle);

    const DeviceEnumerationRecord device = environment.device();
    XrSession* session = nullptr;
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session), 0);
    // A Deviceless session has both systems: not running is what refuses these.
    EXPECT_EQ(vaxo_zorqGetCachedPose(session, 0, &pose, &tracked), kSessionNotRunning);
    EXPECT_EQ(vaxo_zorqGetDisplaySpec(session, &displayRecord), kSessionNotRunning);
    EXPECT_EQ(vaxo_zorqEnableStereo(session, 1), kSessionNotRunning);
    EXPECT_EQ(GetStubHeadPose(session, &pose), kSessionNotRunning);
    EXPECT_EQ(vaxo_zorqDestroySession(&session), 0);
}

// Follows data in both directions: display and poses from the server to the application, then a
// head pose from the application to the node and back.
TEST_F(SessionLifecycleTest, RunningSessionReadsPosesAndChangesTheStubHeadPoseThroughTrackd) {
    const DeviceEnumerationRecord device = environment.device();
    XrSession* session = nullptr;
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session), 0);
    ASSERT_EQ(vaxo_zorqBeginSession(session), 0);
    ASSERT_TRUE(waitForState(session, kSessionRunning, environment));

    SessionDisplaySpec displayRecord{};
    ASSERT_EQ(vaxo_zorqGetDisplaySpec(session, &displayRecord), 0);
    EXPECT_EQ(displayRecord.widthPx, 3840);
    EXPECT_EQ(displayRecord.heightPx, 2160);
    EXPECT_EQ(displayRecord.pixelCount, 3840 * 2160);
    EXPECT_NEAR(displayRecord.widthM, 0.3442176f, 1e-6f);

    // The cached poses are read from what this call fetched, so it comes before them. Index 0 is
    // the head, 1 and 2 are the eyes.
    ASSERT_EQ(vaxo_zorqUpdateTrackingResultCache(session), 0);
    Pose eyes[2];
    std::uint8_t tracked = 0;
    ASSERT_EQ(vaxo_zorqGetCachedPose(session, 1, &eyes[0], &tracked), 0);
    ASSERT_EQ(vaxo_zorqGetCachedPose(session, 2, &eyes[1], &tracked), 0);
    EXPECT_EQ(tracked, 1);
    EXPECT_GT(std::fabs(eyes[0].position.x - eyes[1].position.x), 0.01f);  // two distinct eyes
    ProjectionFrustum frustum{};
    ASSERT_EQ(vaxo_zorqGetProjection(session, 1, &frustum), 0);
    EXPECT_LT(frustum.angleLeft, frustum.angleRight);

    // Set travels to the stub head-pose node; get comes back from it, and the next record too.
    Pose target;
    target.position = {0.04f, 0.25f, -0.45f};
    ASSERT_EQ(SetStubHeadPose(session, &target), 0);
    Pose read{};
    // A successful set does not mean that the node already answers with the new pose, so the get
    // is repeated for up to five seconds. The position is looked at after a successful get alone,
    // because && stops at the first failure.
    EXPECT_TRUE(waitUntil(std::chrono::seconds(5), [&] {
        return GetStubHeadPose(session, &read) == 0 && std::fabs(read.position.x - 0.04f) < 1e-5f;
    }));
    EXPECT_NEAR(read.position.z, -0.45f, 1e-5f);
    Pose head{};
    // The same pose must also arrive through the tracking records, a different route from the
    // settings get. Each attempt updates the cache first; without that it would read the same old
    // record again until the limit.
    EXPECT_TRUE(waitUntil(std::chrono::seconds(5), [&] {
        return vaxo_zorqUpdateTrackingResultCache(session) == 0 &&
               vaxo_zorqGetCachedPose(session, 0, &head, &tracked) == 0 && std::fabs(head.position.x - 0.04f) < 1e-4f;
    }));

    EXPECT_EQ(vaxo_zorqEndSession(session), 0);
    EXPECT_EQ(vaxo_zorqDestroySession(&session), 0);
    EXPECT_TRUE(environment.waitForNoServer(std::chrono::seconds(10)));
}

// Listing the directory holds one descriptor open itself, which is counted too. That adds the same
// one to both measurements, so it cancels out when they are compared.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

// Sessions come and go beside one that keeps the server up: whatever a session opens for its
// connection closes with it.
TEST_F(SessionLifecycleTest, DescriptorsStayConstantOverSessionCycles) {
    NodeGraphTimings timings;
    timings.serverStart.checkCount = 1;  // the server is up: one look finds it
    timings.serverStart.checkInterval = std::chrono::milliseconds(1);
    timings.serverStart.delayPerGraphId = std::chrono::milliseconds(1);
    // Set on the class and not on a session, so it is done before the first session of this test
    // is created.
    XrSession::SetNodeGraphTimings(timings);
    const DeviceEnumerationRecord anchorDevice = environment.device("anchor");
    XrSession* anchor = nullptr;
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &anchorDevice, 0, 0, &anchor), 0);
    ASSERT_EQ(vaxo_zorqBeginSession(anchor), 0);
    ASSERT_TRUE(waitForState(anchor, kSessionRunning, environment));

    const DeviceEnumerationRecord device = environment.device("cycled");
    // A failed ASSERT inside the lambda returns from the lambda alone. The callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that the test stops there too.
    const auto cycle = [&] {
        XrSession* session = nullptr;
        ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 0, 0, &session), 0);
        ASSERT_EQ(vaxo_zorqBeginSession(session), 0);
        ASSERT_TRUE(waitForState(session, kSessionRunning, environment));
        ASSERT_EQ(vaxo_zorqEndSession(session), 0);
        ASSERT_EQ(vaxo_zorqDestroySession(&session), 0);
    };
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(cycle());  // what stays for the process is open now
    // Measured after three cycles, so that descriptors opened once for the process are part of the
    // baseline and not mistaken for growth.
    const std::size_t warm = openDescriptors();
    constexpr int kCycles = 20;
    for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(cycle()) << "cycle " << i;
    // The margin of 2 allows for a descriptor that happens to be open at that moment. A leak of
    // one per cycle would show as warm + 20 and still be caught.
    EXPECT_LE(openDescriptors(), warm + 2) << "descriptors grew with the sessions";
    // The anchor ends last: its begin is what kept the server from leaving between the cycles.
    EXPECT_EQ(vaxo_zorqEndSession(anchor), 0);
    EXPECT_EQ(vaxo_zorqDestroySession(&anchor), 0);
}

}  // namespace
}  // namespace session_test
