/*
 * Gives each test process its own directory tree and environment, then runs trackd and its clients
 * as child processes inside it. SetUp has to come before any start, since children inherit the
 * environment as it is then; clients leave their findings in the results directory, where
 * resultLines picks them up.
 */
#include "trackd_fixture.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/os/registry.hpp"

namespace vaxo::zorq::trackd_test {

void TrackdFixture::SetUp() {
    const int pid = platform::currentProcessId();
    root_ = std::filesystem::temp_directory_path() / ("trackd-test-" + std::to_string(pid));
    // A process id can come round again, so a tree left by an earlier run under the same id is
    // cleared first.
    std::filesystem::remove_all(root_);
    for (const char* sub : {"runtime", "data", "install/config", "results"}) {
        std::filesystem::create_directories(root_ / sub);
    }
    // The XDG rules want the runtime directory open to its owner only, whatever the umask made of
    // it.
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("ORVANE_REGISTRY_FILE", (root_ / "registry.ini").c_str(), 1);
    ::setenv("ORVANE_WAIT_SCALE_PERCENT", kWaitScalePercent, 1);
    // Written after the registry variable is set, so that the entry lands in this test's own file.
    // The path is absolute, as trackd refuses a relative one.
    ASSERT_TRUE(platform::writeRegistryString(std::string("SOFTWARE\\Vaxo Corporation\\") + kProductName, "Path",
                                              (root_ / "install").string() + "/"));
}

void TrackdFixture::TearDown() { std::filesystem::remove_all(root_); }

std::unique_ptr<platform::ChildProcess> TrackdFixture::startTrackd() {
    return platform::ChildProcess::start(TRACKD_PATH, {"fromClient", kProductName, kProductId, graphIdText()});
}

std::unique_ptr<platform::ChildProcess> TrackdFixture::startClient(const std::string& resultName, int holdMs,
                                                                   float poseX, int clients) {
    // The order is the one the client's main reads by position; a poseX of 0.5 travels as
    // "0.500000" and is parsed back with stof.
    return platform::ChildProcess::start(TEST_CLIENT_PATH,
                                         {graphIdText(), (root_ / "results" / resultName).string(),
                                          std::to_string(holdMs), std::to_string(poseX), std::to_string(clients)});
}

std::vector<std::string> TrackdFixture::resultLines(const std::string& resultName) const {
    // A file that can't be opened yields an empty list, not an error.
    std::ifstream in(root_ / "results" / resultName);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

ProgramRun runTrackd(const std::vector<std::string>& arguments) {
    // The arguments are the tests' own literals; each is quoted for the shell of popen.
    std::string command = std::string("'") + TRACKD_PATH + "'";
    for (const std::string& a : arguments) {
        command += " '" + a + "'";
    }
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // Outside 0 to 255, so it can't be mistaken for a real exit code.
        run.exitCode = -1000;
        return run;
    }
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.output.append(buffer, n);
    }
    // Reading to the end of the output first keeps the program from blocking on a full pipe while
    // pclose waits for it.
    const int status = ::pclose(pipe);
    // An exit with -1 gives status 0xff00, hence 255 here.
    run.exitCode = (status >> 8) & 0xff;  // the exit code of a process that ended normally
    return run;
}

}  // namespace vaxo::zorq::trackd_test
