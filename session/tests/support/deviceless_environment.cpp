#include "support/deviceless_environment.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "platform/os/process.hpp"
#include "platform/os/registry.hpp"
#include "session/xr_session.hpp"

namespace session_test {
namespace fs = std::filesystem;
namespace {

// Graph ids handed to tests; the server waits 20 ms per id at the tests' wait scale.
constexpr std::int32_t kFirstGraphId = 1;
constexpr std::int32_t kLastGraphId = 48;

fs::path claimFile(std::int32_t id) { return fs::temp_directory_path() / ("orvane-session-test-graph-" + std::to_string(id)); }

// The Deviceless trackd processes serving `graphId`.
std::vector<int> devicelessServersOf(std::int32_t graphId) {
    std::vector<int> pids;
    std::vector<vaxo::platform::ProcessInfo> processes;
    // A process ending during the walk can make it throw; the next walk is fine.
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            processes = vaxo::platform::listProcesses();
            break;
        } catch (const std::exception&) {
        }
    }
    for (const auto& process : processes) {
        const auto& args = process.arguments;
        if (process.name == "trackd" && args.size() >= 5 && args[args.size() - 2] == "Deviceless" &&
            args.back() == std::to_string(graphId)) {
            pids.push_back(process.pid);
        }
    }
    return pids;
}

// A graph id is claimed by creating its file exclusively; a claim whose owner died is taken over.
// An id whose server from an earlier test is still winding down is passed over: a new session
// would find that server in some of its checks and not in others.
std::int32_t claimGraphId(fs::path& claim) {
    const int pid = vaxo::platform::currentProcessId();
    for (int round = 0; round < 200; ++round) {
        for (std::int32_t id = kFirstGraphId; id <= kLastGraphId; ++id) {
            const fs::path file = claimFile(id);
            if (FILE* f = std::fopen(file.c_str(), "wx")) {
                std::fprintf(f, "%d\n", pid);
                std::fclose(f);
                if (!devicelessServersOf(id).empty()) {
                    std::error_code error;
                    fs::remove(file, error);
                    continue;
                }
                claim = file;
                return id;
            }
            int owner = 0;
            std::ifstream(file) >> owner;
            if (owner > 0 && !vaxo::platform::processAlive(owner)) {
                std::error_code error;
                fs::remove(file, error);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace

bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

DevicelessEnvironment::DevicelessEnvironment() {
    graphId_ = claimGraphId(claim_);
    root_ = fs::temp_directory_path() / ("orvane-session-test-" + std::to_string(vaxo::platform::currentProcessId()) +
                                         "-" + std::to_string(std::random_device{}()));
    const fs::path install = root_ / "install";
    fs::create_directories(install / "bin");
    fs::create_directories(install / "config");
    fs::create_directories(root_ / "data");
    // Whatever the umask: the session runs no program from a folder others may write to.
    for (const fs::path& folder : {install, install / "bin"}) fs::permissions(folder, fs::perms(0755));
    fs::create_symlink(TRACKD_PATH, install / "bin" / "trackd");
    std::ofstream(install / "config" / "log_config.yml")
        << "Path: " << (root_ / "logs").string() << "/\nLog: true\nChromeTracing: false\n";
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("ORVANE_REGISTRY_FILE", (root_ / "registry.ini").c_str(), 1);
    vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", install.string() + "/");
    // The graph ids of the tests need no staggering, and a loaded machine may take a while to
    // bring a server up: the data wait stays near its full length at the tests' wait scale.
    vaxo::zorq::viewcore::NodeGraphTimings timings;
    timings.serverStart.delayPerGraphId = std::chrono::milliseconds(1);
    timings.serverStart.checkInterval = std::chrono::milliseconds(40);
    timings.dataWait = std::chrono::milliseconds(40000);
    vaxo::zorq::viewcore::XrSession::SetNodeGraphTimings(timings);
}

DevicelessEnvironment::~DevicelessEnvironment() {
    waitForNoServer(std::chrono::seconds(10));
    std::error_code error;
    fs::remove_all(root_, error);
    if (!claim_.empty()) fs::remove(claim_, error);
}

vaxo::zorq::viewcore::DeviceEnumerationRecord DevicelessEnvironment::device(const std::string& name) const {
    vaxo::zorq::viewcore::DeviceEnumerationRecord record{};
    record.index = graphId_;
    std::snprintf(record.name, sizeof record.name, "%s", name.c_str());
    std::snprintf(record.productId, sizeof record.productId, "Deviceless");
    return record;
}

std::vector<int> DevicelessEnvironment::serverPids() const { return devicelessServersOf(graphId_); }

bool DevicelessEnvironment::waitForNoServer(std::chrono::milliseconds limit) const {
    return waitUntil(limit, [this] { return serverPids().empty(); });
}

}  // namespace session_test
