// A soak of session cycles beside a session that keeps the server up: 1,000 times create,
// begin until running, end and destroy. What each cycle leaves behind shows as growth of the
// descriptor count and resident memory of this process and of trackd between the first cycles
// and the last.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/os/process.hpp"
#include "session/xr_session.hpp"
#include "support/deviceless_environment.hpp"
#include "support/session_helpers.hpp"

namespace {

using namespace session_test;

struct ProcessFigures {
    double descriptors = 0;
    double residentKiB = 0;
};

ProcessFigures figuresOf(int pid) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    ProcessFigures figures;
    std::error_code error;
    figures.descriptors = static_cast<double>(std::distance(std::filesystem::directory_iterator(proc / "fd", error),
                                                            std::filesystem::directory_iterator{}));
    std::ifstream status(proc / "status");
    for (std::string key; status >> key;) {
        if (key == "VmRSS:") {
            status >> figures.residentKiB;
            break;
        }
    }
    return figures;
}

bool oneCycle(const DeviceEnumerationRecord& device) {
    XrSession* session = nullptr;
    if (vaxo_zorqCreateSession("Orvane", &device, 0, 0, &session) != 0) return false;
    const bool ran = vaxo_zorqBeginSession(session) == 0 && waitForState(session, kSessionRunning);
    vaxo_zorqEndSession(session);
    return vaxo_zorqDestroySession(&session) == 0 && ran;
}

void BM_SessionCycleSoak(benchmark::State& state) {
    DevicelessEnvironment environment;
    vaxo::zorq::viewcore::NodeGraphTimings timings;
    timings.serverStart.checkCount = 1;  // once the server is up, one look finds it
    timings.serverStart.checkInterval = std::chrono::milliseconds(1);
    vaxo::zorq::viewcore::XrSession::SetNodeGraphTimings(timings);
    // A session of its own that keeps the server up through the soak.
    const DeviceEnumerationRecord anchorDevice = environment.device("anchor");
    XrSession* anchor = nullptr;
    if (vaxo_zorqCreateSession("Orvane", &anchorDevice, 0, 0, &anchor) != 0 || vaxo_zorqBeginSession(anchor) != 0 ||
        !waitForState(anchor, kSessionRunning)) {
        return state.SkipWithError("the keeping session did not run");
    }
    const std::vector<int> servers = environment.serverPids();
    if (servers.size() != 1) return state.SkipWithError("no single server");
    const DeviceEnumerationRecord device = environment.device("soak");
    constexpr int kWarmCycles = 20;  // what stays for the process is open after these
    for (int i = 0; i < kWarmCycles; ++i) {
        if (!oneCycle(device)) return state.SkipWithError("a warm-up cycle failed");
    }
    const int self = vaxo::platform::currentProcessId();
    const ProcessFigures clientBefore = figuresOf(self);
    const ProcessFigures serverBefore = figuresOf(servers.front());
    int failed = 0;
    int cycle = 0;
    ProcessFigures clientHalf;
    ProcessFigures serverHalf;
    for (auto _ : state) {
        failed += oneCycle(device) ? 0 : 1;
        if (++cycle == static_cast<int>(state.max_iterations / 2)) {
            clientHalf = figuresOf(self);
            serverHalf = figuresOf(servers.front());
        }
    }
    const ProcessFigures clientAfter = figuresOf(self);
    const ProcessFigures serverAfter = figuresOf(servers.front());
    // Growth over the second half alone: what is still rising once allocators have settled.
    state.counters["client_rss_growth_2nd_half_KiB"] = clientAfter.residentKiB - clientHalf.residentKiB;
    state.counters["server_rss_growth_2nd_half_KiB"] = serverAfter.residentKiB - serverHalf.residentKiB;
    state.counters["failed_cycles"] = failed;
    state.counters["client_fd_growth"] = clientAfter.descriptors - clientBefore.descriptors;
    state.counters["client_rss_growth_KiB"] = clientAfter.residentKiB - clientBefore.residentKiB;
    state.counters["server_fd_growth"] = serverAfter.descriptors - serverBefore.descriptors;
    state.counters["server_rss_growth_KiB"] = serverAfter.residentKiB - serverBefore.residentKiB;
    state.counters["client_fd"] = clientAfter.descriptors;
    state.counters["server_fd"] = serverAfter.descriptors;
    const bool sameServer = environment.serverPids() == servers;
    vaxo_zorqEndSession(anchor);
    vaxo_zorqDestroySession(&anchor);
    if (!sameServer) state.SkipWithError("the server did not live through the soak");
}
BENCHMARK(BM_SessionCycleSoak)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
