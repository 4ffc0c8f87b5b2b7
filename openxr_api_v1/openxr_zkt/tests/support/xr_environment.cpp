/*
 * Gives a test process a graph id and a temporary installation, and takes both away again. The
 * constructor claims the id through an exclusively created file, builds the folder tree, and then
 * points the process's environment variables at it, so it has to run before anything reads them.
 * The device list it exports repeats the claimed id for each product. The destructor first waits
 * for the servers of that id, found by scanning the process list, and only then removes the tree
 * and the claim.
 */
#include "xr_environment.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "platform/os/process.hpp"
#include "platform/os/registry.hpp"

namespace openxr_test {
namespace fs = std::filesystem;
namespace {

// The same claim files as the session tests use, so that the two suites never share a graph.
constexpr std::int32_t kFirstGraphId = 1;
constexpr std::int32_t kLastGraphId = 48;

fs::path claimFile(std::int32_t id) {
    return fs::temp_directory_path() / ("orvane-session-test-graph-" + std::to_string(id));
}

// A server counts when its name is trackd and its last argument is exactly the graph id, so the id
// must stay the last argument on its command line. A listing that throws is tried again, up to
// five times in all.
std::vector<int> serverPids(std::int32_t graphId) {
    std::vector<int> pids;
    std::vector<vaxo::platform::ProcessInfo> processes;
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            processes = vaxo::platform::listProcesses();
            break;
        } catch (const std::exception&) {
        }
    }
    for (const auto& process : processes) {
        if (process.name == "trackd" && !process.arguments.empty() &&
            process.arguments.back() == std::to_string(graphId)) {
            pids.push_back(process.pid);
        }
    }
    return pids;
}

std::int32_t claimGraphId(fs::path& claim) {
    const int pid = vaxo::platform::currentProcessId();
    for (int round = 0; round < 200; ++round) {
        for (std::int32_t id = kFirstGraphId; id <= kLastGraphId; ++id) {
            const fs::path file = claimFile(id);
            // Mode "wx" fails if the file exists, so of several processes trying the same id only
            // one gets the claim.
            if (FILE* f = std::fopen(file.c_str(), "wx")) {
                std::fprintf(f, "%d\n", pid);
                std::fclose(f);
                // A server of this id from an earlier test may still be winding down.
                if (!serverPids(id).empty()) {
                    // The claim is given back and the next id tried; a later round can take this
                    // one once its server has ended.
                    std::error_code error;
                    fs::remove(file, error);
                    continue;
                }
                claim = file;
                return id;
            }
            int owner = 0;
            std::ifstream(file) >> owner;
            // An owner of 0 means that no pid could be read, for instance because the file is
            // still empty, and such a claim is left alone. The claim of a dead process is only
            // removed here; the id itself is taken in a later round.
            if (owner > 0 && !vaxo::platform::processAlive(owner)) {
                std::error_code error;
                fs::remove(file, error);
            }
        }
        // With 200 rounds of 20 ms, the search sleeps for at least four seconds before it gives up
        // with -1.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a limit of zero,
// and a slow condition can overrun the limit.
bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

XrEnvironment::XrEnvironment(const std::string& products, int waitScalePercent,
                             std::optional<std::int32_t> fixedGraphId) {
    // With a fixed id claim_ stays empty, which tells the destructor that there is no claim file
    // to remove.
    graphId_ = fixedGraphId ? *fixedGraphId : claimGraphId(claim_);
    // The server of the test before may still be winding down.
    if (fixedGraphId) serverGone(std::chrono::seconds(10));
    root_ = fs::temp_directory_path() / ("orvane-openxr-test-" + std::to_string(vaxo::platform::currentProcessId()) +
                                         "-" + std::to_string(std::random_device{}()));
    const fs::path install = root_ / "install";
    fs::create_directories(install / "bin");
    fs::create_directories(install / "lib");
    fs::create_directories(install / "config");
    fs::create_directories(root_ / "data");
    // Whatever the umask: the runtime runs and loads nothing from a folder others may write to.
    for (const fs::path& folder : {install, install / "bin", install / "lib"}) fs::permissions(folder, fs::perms(0755));
    fs::create_symlink(TRACKD_PATH, install / "bin" / "trackd");
    fs::create_symlink(TEST_DEVICES_PATH, install / "lib" / "libpanelscan.so");
    std::ofstream(install / "config" / "log_config.yml")
        << "Path: " << (root_ / "logs").string() << "/\nLog: true\nChromeTracing: false\n";
    setenv("ORVANE_WAIT_SCALE_PERCENT", std::to_string(waitScalePercent).c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("ORVANE_REGISTRY_FILE", (root_ / "registry.ini").c_str(), 1);
    std::string devices;
    std::size_t start = 0;
    while (start <= products.size()) {
        const std::size_t end = std::min(products.find(';', start), products.size());
        // With graph id 7, "A;B" becomes "A:7;B:7;"; empty pieces are left out.
        if (end > start) devices += products.substr(start, end - start) + ":" + std::to_string(graphId_) + ";";
        start = end + 1;
    }
    setenv("ORVANE_XR_TEST_DEVICES", devices.c_str(), 1);
    vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", install.string() + "/");
}

XrEnvironment::~XrEnvironment() {
    // The wait ends after ten seconds even if a server is still there. The claim goes last, so the
    // id stays reserved during the wait and the removal of the tree.
    serverGone(std::chrono::seconds(10));
    std::error_code error;
    // The error_code overloads keep a failed removal from throwing out of the destructor.
    fs::remove_all(root_, error);
    if (!claim_.empty()) fs::remove(claim_, error);
}

bool XrEnvironment::serverGone(std::chrono::milliseconds limit) const {
    return waitUntil(limit, [this] { return serverPids(graphId_).empty(); });
}

void XrEnvironment::writeBridgeValue(std::int32_t value) const {
    const fs::path folder = root_ / "data" / "Vaxo" / "Orvane" / "config" / "openxr";
    fs::create_directories(folder);
    // Replaces the file with the value's four bytes in the machine's own byte order.
    std::ofstream(folder / "settings.bin", std::ios::binary).write(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace openxr_test
