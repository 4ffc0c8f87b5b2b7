// One application paused (a debugger, Ctrl-Z) beside another on one server: the server drops
// the paused one once it has been silent too long, and the other keeps its running session and
// its poses through the pause and after it; the paused one, woken, reports its own lost
// connection.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/process.hpp"
#include "support/session_helpers.hpp"

namespace session_test {
namespace {

using namespace std::chrono_literals;

// The wait scale of the paused application and of the server it starts: 5000 ms of silence
// and the 5000 ms send budget become 3000 ms each, while its start (the server's first records
// within 10 s, here 6 s) still fits a sanitizer build on a busy machine.
constexpr char kChildWaitScalePercent[] = "60";
constexpr auto kChildSilenceLimit = 3000ms;
constexpr auto kChildSendBudget = 3000ms;

// Sets an environment variable for the programs started while it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (old_.empty()) {
            ::unsetenv(name_);
        } else {
            ::setenv(name_, old_.c_str(), 1);
        }
    }

private:
    const char* name_;
    std::string old_;
};

// Reads poses for `length`; false at the first read or state that shows the session lost.
::testing::AssertionResult keepsReadingPoses(XrSession* session, std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    int reads = 0;
    while (std::chrono::steady_clock::now() < end) {
        Pose pose;
        std::uint8_t tracked = 0;
        const std::int32_t updated = vaxo_zorqUpdateTrackingResultCache(session);
        const std::int32_t read = vaxo_zorqGetCachedPose(session, 0, &pose, &tracked);
        if (updated != 0 || read != 0 || stateOf(session) != kSessionRunning) {
            return ::testing::AssertionFailure() << "after " << reads << " reads: update " << updated << ", read "
                                                 << read << ", state " << stateOf(session) << "; "
                                                 << pendingErrors(session);
        }
        ++reads;
        std::this_thread::sleep_for(10ms);
    }
    return ::testing::AssertionSuccess();
}

TEST(PausedApplication, TheOtherApplicationKeepsItsSessionAndThePausedOneGetsItsOwnError) {
    DevicelessEnvironment environment;
    const std::filesystem::path report = environment.root() / "paused-report";
    const std::filesystem::path release = environment.root() / "paused-release";
    std::unique_ptr<vaxo::platform::ChildProcess> paused;
    {
        const ScopedEnvironment scale("ORVANE_WAIT_SCALE_PERCENT", kChildWaitScalePercent);
        // The paused application starts the server and sends its data first, so that the
        // server's first client is the one that falls silent.
        paused = vaxo::platform::ChildProcess::start(
            SESSION_TEST_APP_PATH, {std::to_string(environment.graphId()), report.string(), release.string()});
        ASSERT_NE(paused, nullptr);
        ASSERT_TRUE(waitUntil(kRunningLimit, [&] { return std::filesystem::exists(report); }));
    }
    const std::vector<int> servers = environment.serverPids();
    ASSERT_EQ(servers.size(), 1u);

    const DeviceEnumerationRecord device = environment.device();
    XrSession* session = nullptr;
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 0, 0, &session), 0);
    ASSERT_EQ(vaxo_zorqBeginSession(session), 0);
    ASSERT_TRUE(waitForState(session, kSessionRunning, environment));
    ASSERT_TRUE(keepsReadingPoses(session, 100ms));

    // Twice the silence limit: the server drops the paused application meanwhile.
    paused->kill(SIGSTOP);
    EXPECT_TRUE(keepsReadingPoses(session, 2 * kChildSilenceLimit)) << "during the pause";
    paused->kill(SIGCONT);
    // The woken application's keep-alives fail once its send budget is spent; what it then
    // pushes into its own error ring concerns it alone.
    EXPECT_TRUE(keepsReadingPoses(session, 2 * kChildSendBudget + 1s)) << "after the pause";
    EXPECT_EQ(environment.serverPids(), servers) << "the same server serves on";

    std::ofstream(release) << "go\n";
    const auto status = paused->wait(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    std::int32_t pausedState = 0;
    std::int32_t pausedError = 0;
    std::ifstream(report.string() + ".end") >> pausedState >> pausedError;
    // Either it found its way back, or it holds its own lost connection.
    EXPECT_TRUE((pausedState == kSessionRunning && pausedError == 0) ||
                (pausedState == kSessionStopping && pausedError == -10004))
        << "paused application: state " << pausedState << ", error " << pausedError;

    EXPECT_TRUE(keepsReadingPoses(session, 100ms)) << "after the paused application has gone";
    std::uint16_t pending = 0;
    vaxo_zorqGetXrSystemErrorNum(session, &pending);
    EXPECT_EQ(pending, 0) << pendingErrors(session);
    EXPECT_EQ(vaxo_zorqEndSession(session), 0);
    EXPECT_EQ(vaxo_zorqDestroySession(&session), 0);
    EXPECT_TRUE(environment.waitForNoServer(10s));
}

}  // namespace
}  // namespace session_test
