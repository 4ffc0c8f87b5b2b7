// Runs a real trackd in a private installation and measures it from a client in this process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "middleware/ipc/query_frame.hpp"
#include "middleware/ipc/viewcore_client.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"

namespace {

using namespace vaxo::zorq;
using namespace std::chrono_literals;

constexpr char kProductName[] = "OrvaneBench";
constexpr char kProductId[] = "Deviceless";

// One trackd with one connected client.
class RunningServer {
public:
    // With `activate` the client sends its data list, which starts the graph's nodes.
    explicit RunningServer(bool activate) {
        const int pid = vaxo::platform::currentProcessId();
        root_ = std::filesystem::temp_directory_path() / ("trackd-bench-" + std::to_string(pid));
        std::filesystem::create_directories(root_ / "runtime");
        std::filesystem::create_directories(root_ / "install");
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
        ::setenv("ORVANE_REGISTRY_FILE", (root_ / "registry.ini").c_str(), 1);
        vaxo::platform::writeRegistryString(std::string("SOFTWARE\\Vaxo Corporation\\") + kProductName, "Path",
                                            (root_ / "install").string() + "/");
        graphId_ = 251 + pid % 5;  // apart from the graph ids the tests claim
        server_ = vaxo::platform::ChildProcess::start(
            TRACKD_PATH, {"fromClient", kProductName, kProductId, std::to_string(graphId_)});
        viewcore::SetProductId(kProductId);
        ok_ = server_ && client_.Connect(0, graphId_) == 0;
        if (activate) {
            const auto list = viewcore::buildOutputDataListQuery({"DisplaySpec", "HeadPose"});
            ok_ = ok_ && client_.SendData(list.data(), list.size()) == 0;
        }
    }
    ~RunningServer() {
        client_.Disconnect();
        if (server_) {
            server_->wait(10s);
        }
        std::filesystem::remove_all(root_);
    }
    bool ok() const { return ok_; }
    viewcore::ViewcoreClient& client() { return client_; }
    int serverPid() const { return server_->pid(); }

private:
    std::filesystem::path root_;
    int graphId_ = 0;
    std::unique_ptr<vaxo::platform::ChildProcess> server_;
    viewcore::ViewcoreClient client_;
    bool ok_ = false;
};

// CPU seconds that process `pid` has run so far, over all its threads.
double cpuSeconds(int pid) {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "schedstat");
        double runNs = 0;
        in >> runNs;
        total += runNs / 1e9;
    }
    return total;
}

void GetQueryRoundTrip(benchmark::State& state) {
    RunningServer server(true);
    if (!server.ok()) {
        state.SkipWithError("trackd did not start");
        return;
    }
    char name[16];
    for (auto _ : state) {
        if (server.client().QueryGet("display-name", sizeof name, name) != 0) {
            state.SkipWithError("get failed");
            break;
        }
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(GetQueryRoundTrip)->Unit(benchmark::kMicrosecond);

// One keep-alive per millisecond, as a running session sends; reports trackd's share of a core.
// Without a data list no node runs, so this is the cost of serving the connection alone.
void IdleClientServerCpu(benchmark::State& state) {
    RunningServer server(false);
    if (!server.ok()) {
        state.SkipWithError("trackd did not start");
        return;
    }
    std::this_thread::sleep_for(200ms);  // let the graph's start settle
    double percent = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(server.serverPid());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 2000; ++i) {
            server.client().SendKeepAlive();
            std::this_thread::sleep_for(1ms);
        }
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        percent = 100.0 * (cpuSeconds(server.serverPid()) - before) / wall.count();
    }
    state.counters["trackd_cpu_percent"] = percent;
}
BENCHMARK(IdleClientServerCpu)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
