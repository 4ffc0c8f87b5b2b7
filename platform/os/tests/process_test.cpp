/*
 * Tests the life of child processes, from start through wait and kill to reaping, and the queries
 * that describe running processes. Children are mostly the probe program, whose first argument
 * tells it to exit, sleep or write what it received to a file. The tests then compare exit
 * statuses, file contents or process entries. Waits have a time limit, and states that no handle
 * reports are polled.
 */
#include "platform/os/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "platform_test_support.hpp"

namespace vaxo::platform::test {
namespace {

using namespace std::chrono_literals;

// Reads in binary up to the end of the file, so NUL bytes are kept. A file that cannot be opened
// gives an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Ended and reaped: no /proc entry, or (after pid reuse) one that is not our zombie.
bool reaped(int pid) {
    const auto info = processInfo(pid);
    // An entry whose process is not alive is a zombie, the one combination that gives false.
    return !info || processAlive(pid);
}

TEST(ProcessTest, ArgumentsArriveVerbatimWithoutAShell) {
    TempDir dir;
    const std::string out = (dir.path() / "args").string();
    const std::vector<std::string> args = {
        "two words", "\"double quoted\"", "'single'", "$HOME", "*", "; echo injected", "a|b > c", "", "back\\slash",
        "trailing space ", "\xc3\xa9t\xc3\xa9",
    };
    std::vector<std::string> command = {"write-args", out};
    command.insert(command.end(), args.begin(), args.end());
    ASSERT_EQ(runProbe(command), kProbeOk);

    // A NUL ends each argument, so the boundaries are compared along with the text: the empty
    // argument shows up as a NUL of its own, and one split at a space would add an extra NUL.
    std::string expected;
    for (const std::string& a : args) {
        expected += a;
        expected += '\0';
    }
    EXPECT_EQ(readFile(out), expected);
}

TEST(ProcessTest, ExitStatusIsReported) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int signal;  // sent once started, 0 for none
        int expected;
    };
    // A death by signal is reported as 128 plus the signal number: 137 for SIGKILL (9), 143 for
    // SIGTERM (15). 255 is the highest status an exit can pass on.
    const Case cases[] = {
        {"exit 0", {"exit", "0"}, 0, 0},
        {"exit 3", {"exit", "3"}, 0, 3},
        {"exit 255", {"exit", "255"}, 0, 255},
        {"killed", {"sleep"}, SIGKILL, 128 + SIGKILL},
        {"terminated", {"sleep"}, SIGTERM, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        const auto child = startProbe(c.args);
        ASSERT_TRUE(child) << c.what;
        if (c.signal != 0) {
            child->kill(c.signal);
        }
        EXPECT_EQ(child->wait(kProbeTimeout), c.expected) << c.what;
        // Asking again gives the same answer; signals to an ended child go nowhere.
        child->kill(SIGKILL);
        // The system hands out an exit status once only, so the handle has to remember it; with
        // that, a zero timeout is enough.
        EXPECT_EQ(child->wait(0ms), c.expected) << c.what;
        EXPECT_TRUE(reaped(child->pid())) << c.what;
    }
}

TEST(ProcessTest, AWaitTimesOutWhileTheChildRuns) {
    const auto child = startProbe({"sleep"});
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->wait(0ms));
    EXPECT_FALSE(child->wait(20ms));
    // A wait that timed out must leave the child running.
    EXPECT_TRUE(processAlive(child->pid()));
    child->kill(SIGKILL);
    EXPECT_EQ(child->wait(kProbeTimeout), 128 + SIGKILL);
    EXPECT_FALSE(processAlive(child->pid()));
}

TEST(ProcessTest, ChildrenWithoutAHandleAreReaped) {
    // A handle dropped while the child runs hands it to the reaper.
    int droppedPid = 0;
    {
        const auto child = startProbe({"sleep"});
        ASSERT_TRUE(child);
        droppedPid = child->pid();
        // No wait follows, so the status is still uncollected when the handle goes at the end of
        // this block. The pid was copied out beforehand because the handle is needed to ask for
        // it.
        child->kill(SIGKILL);
    }
    EXPECT_TRUE(eventually([&] { return reaped(droppedPid); })) << "pid " << droppedPid << " left a zombie";

    // A detached child is reaped too; it tells us its pid through a file.
    TempDir dir;
    const auto pidFile = dir.path() / "pid";
    ASSERT_TRUE(ChildProcess::startDetached(PLATFORM_PROBE_PATH, {"write-pid", pidFile.string()}));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pidFile); }));
    const int detachedPid = std::stoi(readFile(pidFile));
    EXPECT_TRUE(eventually([&] { return reaped(detachedPid); })) << "pid " << detachedPid << " left a zombie";
}

TEST(ProcessTest, StartFailsForWhatCannotRun) {
    TempDir dir;
    const auto notExecutable = dir.path() / "plain";
    // A file made this way has no execute permission, so the start fails although the script in it
    // is valid. The temporary stream closes at the end of the statement.
    std::ofstream(notExecutable) << "#!/bin/sh\nexit 0\n";
    const std::string paths[] = {(dir.path() / "missing").string(), notExecutable.string(), dir.path().string(), ""};
    for (const std::string& path : paths) {
        // The failure has to come back from the start call itself, not later as the exit status of
        // a child.
        EXPECT_FALSE(ChildProcess::start(path, {})) << path;
        EXPECT_FALSE(ChildProcess::startDetached(path, {})) << path;
    }
}

TEST(ProcessTest, TheProcessListFindsAChildByItsLastArgument) {
    // The spaces show that arguments are told apart by their real boundaries, and the unique part
    // keeps other running probes from matching.
    const std::string token = uniqueName("last argument with spaces");
    const auto child = startProbe({"sleep", "middle", token});
    ASSERT_TRUE(child);
    // The argument list is in /proc once the child has exec'ed.
    std::optional<ProcessInfo> found;
    ASSERT_TRUE(eventually([&] {
        for (const ProcessInfo& p : listProcesses()) {
            // Kernel threads and zombies have an empty argument list, on which back() would be
            // undefined.
            if (!p.arguments.empty() && p.arguments.back() == token) {
                found = p;
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(found->pid, child->pid());
    EXPECT_EQ(found->name, "platform_probe");
    EXPECT_EQ(found->arguments, (std::vector<std::string>{PLATFORM_PROBE_PATH, "sleep", "middle", token}));
    child->kill(SIGKILL);
    child->wait(kProbeTimeout);
}

TEST(ProcessTest, TheCurrentProcessDescribesItself) {
    const auto self = processInfo(currentProcessId());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->name, currentProcessName());
    // This name has 17 characters, while the kernel's short command name keeps 15; a name taken
    // from there would come back as "platform_os_tes".
    EXPECT_EQ(currentProcessName(), "platform_os_tests");
    ASSERT_FALSE(self->arguments.empty());
    EXPECT_TRUE(self->arguments.front().ends_with("platform_os_tests"));
    EXPECT_TRUE(processAlive(currentProcessId()));
    EXPECT_NE(currentThreadId(), 0);
    // To kill(), 0 means the caller's process group, -1 all processes it may signal, and another
    // negative number a group. A bare existence check with signal 0 could therefore succeed for
    // these, yet none of them names a process.
    for (const int pid : {0, -1, -currentProcessId()}) {
        EXPECT_FALSE(processAlive(pid)) << pid;
        EXPECT_FALSE(processInfo(pid)) << pid;
    }
}

}  // namespace
}  // namespace vaxo::platform::test
