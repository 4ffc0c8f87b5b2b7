// Two application processes on one graph, through the real libviewcore.so: beginning at the
// same moment they start one server and share it, and it ends after both have ended.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/os/process.hpp"
#include "support/session_helpers.hpp"

namespace session_test {
namespace {

std::string readReport(const std::filesystem::path& file) {
    std::string word;
    int pid = 0;
    std::ifstream(file) >> word >> pid;
    return word + " " + std::to_string(pid);
}

TEST(TwoProcesses, BeginningAtOnceStartOneSharedServer) {
    DevicelessEnvironment environment;
    const std::string graph = std::to_string(environment.graphId());
    const auto report = [&](int i) { return environment.root() / ("report-" + std::to_string(i)); };
    const std::filesystem::path release = environment.root() / "release";

    std::unique_ptr<vaxo::platform::ChildProcess> apps[2];
    for (int i = 0; i < 2; ++i) {
        apps[i] = vaxo::platform::ChildProcess::start(SESSION_TEST_APP_PATH, {graph, report(i).string(), release.string()});
        ASSERT_NE(apps[i], nullptr);
    }
    ASSERT_TRUE(waitUntil(kRunningLimit, [&] {
        return std::filesystem::exists(report(0)) && std::filesystem::exists(report(1));
    }));
    const std::string first = readReport(report(0));
    EXPECT_EQ(first.rfind("running ", 0), 0u);
    EXPECT_NE(first, "running 0");
    EXPECT_EQ(readReport(report(1)), first);  // the same server for both
    EXPECT_EQ(environment.serverPids().size(), 1u);

    std::ofstream(release) << "go\n";
    for (auto& app : apps) {
        const auto status = app->wait(std::chrono::seconds(20));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
    }
    EXPECT_TRUE(environment.waitForNoServer(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace session_test
