// Runs a real trackd in a private installation and measures it from a client in this process;
// the get query beside its baseline, a raw AF_UNIX echo between two processes.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include "middleware/ipc/query_frame.hpp"
#include "middleware/ipc/viewcore_client.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "middleware/runtime/waits.hpp"
#include "platform/os/process.hpp"
#include "platform/os/registry.hpp"

namespace {

using namespace vaxo::zorq;
using namespace std::chrono_literals;

constexpr char kProductName[] = "OrvaneBench";
constexpr char kProductId[] = "Deviceless";

// One trackd with its connected clients.
class RunningServer {
public:
    // With `activate` each client sends its data list, which starts the graph's nodes.
    explicit RunningServer(bool activate, int clients = 1) {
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
        ok_ = server_ != nullptr;
        for (int c = 0; c < clients && ok_; ++c) {
            auto& client = *clients_.emplace_back(std::make_unique<viewcore::ViewcoreClient>());
            ok_ = client.Connect(0, graphId_) == 0;
            if (activate) {
                const auto list = viewcore::buildOutputDataListQuery({"DisplaySpec", "HeadPose"});
                ok_ = ok_ && client.SendData(list.data(), list.size()) == 0;
            }
        }
    }
    ~RunningServer() {
        for (auto& client : clients_) client->Disconnect();
        if (server_) {
            server_->wait(10s);
        }
        std::filesystem::remove_all(root_);
    }
    bool ok() const { return ok_; }
    viewcore::ViewcoreClient& client() { return *clients_.front(); }
    std::vector<std::unique_ptr<viewcore::ViewcoreClient>>& clients() { return clients_; }
    int serverPid() const { return server_->pid(); }

private:
    std::filesystem::path root_;
    int graphId_ = 0;
    std::unique_ptr<vaxo::platform::ChildProcess> server_;
    std::vector<std::unique_ptr<viewcore::ViewcoreClient>> clients_;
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

// Context switches (voluntary and not) of each thread of process `pid` so far, summed per
// thread name: nearly every one is a wake-up.
std::map<std::string, double> switchesByThreadName(int pid) {
    std::map<std::string, double> switches;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                switches[name] += std::stod(line.substr(line.find(':') + 1));
            }
        }
    }
    return switches;
}

// Which threads woke, and how often per second: an idle process's cost is mostly the sum.
void reportWakeUps(benchmark::State& state, const std::map<std::string, double>& before,
                   const std::map<std::string, double>& after, double seconds) {
    for (const auto& [name, count] : after) {
        const auto was = before.find(name);
        state.counters["wakeups_per_s_" + name] = (count - (was != before.end() ? was->second : 0.0)) / seconds;
    }
}

// Round trips timed one by one: the median and the 99th percentile are the figures compared.
class RoundTrips {
public:
    template <typename Trip>
    bool run(benchmark::State& state, Trip trip) {
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            if (!trip()) {
                state.SkipWithError("round trip failed");
                return false;
            }
            times_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            state.SetIterationTime(times_.back());
        }
        std::sort(times_.begin(), times_.end());
        if (!times_.empty()) {
            state.counters["p50_us"] = times_[times_.size() / 2] * 1e6;
            state.counters["p99_us"] = times_[times_.size() * 99 / 100] * 1e6;
        }
        return true;
    }

private:
    std::vector<double> times_;
};

void GetQueryRoundTrip(benchmark::State& state) {
    RunningServer server(true);
    if (!server.ok()) {
        state.SkipWithError("trackd did not start");
        return;
    }
    char name[16];
    RoundTrips().run(state, [&] { return server.client().QueryGet("display-name", sizeof name, name) == 0; });
}
BENCHMARK(GetQueryRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The baseline: a message of a get's size to another process over AF_UNIX and its answer back.
void RawUnixEchoRoundTrip(benchmark::State& state) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    constexpr std::size_t kQueryBytes = 92;  // length prefix, message header and the get frame
    constexpr std::size_t kAnswerBytes = 54;  // length prefix, message header and a 14-byte answer
    const pid_t echo = ::fork();
    if (echo == 0) {
        ::close(pair[0]);
        char in[kQueryBytes];
        const char out[kAnswerBytes] = {};
        while (::recv(pair[1], in, sizeof in, MSG_WAITALL) == static_cast<ssize_t>(sizeof in)) {
            ::send(pair[1], out, sizeof out, MSG_NOSIGNAL);
        }
        ::_exit(0);
    }
    ::close(pair[1]);
    const char query[kQueryBytes] = {};
    char answer[kAnswerBytes];
    RoundTrips().run(state, [&] {
        return ::send(pair[0], query, sizeof query, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof query) &&
               ::recv(pair[0], answer, sizeof answer, MSG_WAITALL) == static_cast<ssize_t>(sizeof answer);
    });
    ::close(pair[0]);
    ::waitpid(echo, nullptr, 0);
}
BENCHMARK(RawUnixEchoRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Keep-alives as an idle session's graph thread sends them (each client one on the wire per
// interval), for `seconds`; reports trackd's share of a core and its wake-ups. Argument 0:
// without a data list no node runs, the cost of serving the connections alone; 1: the
// Deviceless graph runs for the clients, as under idle sessions. The last argument is the number
// of clients.
void IdleClientServerCpu(benchmark::State& state) {
    RunningServer server(state.range(0) != 0, static_cast<int>(state.range(2)));
    if (!server.ok()) {
        state.SkipWithError("trackd did not start");
        return;
    }
    std::this_thread::sleep_for(200ms);  // let the graph's start settle
    double percent = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(server.serverPid());
        const auto switchesBefore = switchesByThreadName(server.serverPid());
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(state.range(1));
        while (std::chrono::steady_clock::now() < end) {
            for (auto& client : server.clients()) client->SendKeepAlive();
            std::this_thread::sleep_for(viewcore::kKeepAliveWireInterval);
        }
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        percent = 100.0 * (cpuSeconds(server.serverPid()) - before) / wall.count();
        const auto switchesAfter = switchesByThreadName(server.serverPid());
        reportWakeUps(state, switchesBefore, switchesAfter, wall.count());
        double total = 0;
        for (const auto& [name, count] : switchesAfter) {
            const auto was = switchesBefore.find(name);
            total += count - (was != switchesBefore.end() ? was->second : 0.0);
        }
        state.counters["wakeups_per_s"] = total / wall.count();
    }
    state.counters["trackd_cpu_percent"] = percent;
}
BENCHMARK(IdleClientServerCpu)
    ->Args({0, 2, 1})
    ->Args({1, 20, 1})
    ->Args({1, 20, 16})
    ->ArgNames({"graph", "seconds", "clients"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The baseline of the figure above: another process whose `threads` threads do nothing but wake
// at the stub nodes' 4 ms pace, measured the same way over the same wall time: one thread, as
// the graph's pacer runs all five Deviceless stubs, and five, as one thread per stub would. What
// a wake-up costs depends much on the machine (on a virtual one, tens of microseconds); the
// ratio carries over.
void BareWakeLoopsCpu(benchmark::State& state) {
    const auto threads = static_cast<int>(state.range(0));
    const pid_t child = ::fork();
    if (child < 0) {
        state.SkipWithError("fork failed");
        return;
    }
    if (child == 0) {
        std::vector<std::thread> loops;
        for (int i = 0; i < threads; ++i) {
            loops.emplace_back([] {
                for (auto next = std::chrono::steady_clock::now();;) {
                    next += 4ms;
                    std::this_thread::sleep_until(next);
                }
            });
        }
        for (std::thread& loop : loops) {
            loop.join();  // never ends: the benchmark kills the process
        }
        ::_exit(0);
    }
    std::this_thread::sleep_for(200ms);
    double percent = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(child);
        const auto switchesBefore = switchesByThreadName(child);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(state.range(1)));
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        percent = 100.0 * (cpuSeconds(child) - before) / wall.count();
        reportWakeUps(state, switchesBefore, switchesByThreadName(child), wall.count());
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    state.counters["bare_cpu_percent"] = percent;
}
BENCHMARK(BareWakeLoopsCpu)->Args({1, 10})->Args({5, 10})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
