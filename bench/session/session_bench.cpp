// Costs of the session's frame path and of beginning a session, on a real trackd.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include <cmath>

#include "session/settings_api.hpp"
#include "session/xr_session.hpp"
#include "middleware/buffer/buffer.hpp"
#include "middleware/buffer/buffer_layout.hpp"
#include "middleware/buffer/data_handle.hpp"
#include "platform/clock.hpp"
#include "platform/process.hpp"
#include "support/deviceless_environment.hpp"
#include "support/session_helpers.hpp"

namespace {

using namespace session_test;

// One running Deviceless session for the frame-path benchmarks.
struct RunningSession {
    DevicelessEnvironment environment;
    XrSession* session = nullptr;

    RunningSession() {
        const DeviceEnumerationRecord device = environment.device("bench");
        if (vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session) != 0 || vaxo_zorqBeginSession(session) != 0 ||
            !waitForState(session, kSessionRunning)) {
            session = nullptr;
        }
    }
    ~RunningSession() {
        if (session) {
            vaxo_zorqEndSession(session);
            vaxo_zorqDestroySession(&session);
        }
    }
};

RunningSession& running() {
    static RunningSession s;
    return s;
}

void BM_GetCachedPose(benchmark::State& state) {
    XrSession* session = running().session;
    if (!session) return state.SkipWithError("no running session");
    vaxo_zorqUpdateTrackingResultCache(session);
    Pose pose;
    std::uint8_t tracked = 0;
    for (auto _ : state) {
        vaxo_zorqGetCachedPose(session, 0, &pose, &tracked);
        benchmark::DoNotOptimize(pose);
    }
}
BENCHMARK(BM_GetCachedPose);

// What a frame's view location costs: refresh the cache from the newest record, then the
// head and both eyes.
void BM_LocateViewsFrame(benchmark::State& state) {
    XrSession* session = running().session;
    if (!session) return state.SkipWithError("no running session");
    Pose pose;
    std::uint8_t tracked = 0;
    for (auto _ : state) {
        vaxo_zorqUpdateTrackingResultCache(session);
        for (std::int32_t i = 0; i < 3; ++i) vaxo_zorqGetCachedPose(session, i, &pose, &tracked);
        benchmark::DoNotOptimize(pose);
    }
}
BENCHMARK(BM_LocateViewsFrame);

// The time from asking trackd's head-pose node for a new pose to the first read that returns
// it: the query's travel, the node's next write and the read.
void BM_HeadPoseSetToVisible(benchmark::State& state) {
    XrSession* session = running().session;
    if (!session) return state.SkipWithError("no running session");
    Pose pose;
    std::uint8_t tracked = 0;
    float x = 0.0f;
    for (auto _ : state) {
        x = x > 0.05f ? -0.05f : x + 0.001f;
        Pose target;
        target.position = {x, 0.3f, -0.3f};
        SetStubHeadPose(session, &target);
        do {
            vaxo_zorqUpdateTrackingResultCache(session);
            vaxo_zorqGetCachedPose(session, 0, &pose, &tracked);
        } while (std::fabs(pose.position.x - x) > 1e-6f);
    }
}
BENCHMARK(BM_HeadPoseSetToVisible)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The time stamp trackd gave the newest record of a shared buffer, read from the block itself:
// the reading process's own buffer object keeps no time bounds.
std::uint64_t NewestSlotStamp(const vaxo::zorq::middleware::Buffer& buffer) {
    using vaxo::zorq::middleware::BufferHeader;
    auto* header = const_cast<BufferHeader*>(buffer.header());
    const std::int32_t slots = buffer.slotCount();
    const std::int32_t next = std::atomic_ref(header->writeIndex).load();
    const std::int32_t newest = next == 0 ? slots - 1 : next - 1;
    auto* stamps = reinterpret_cast<std::uint64_t*>(reinterpret_cast<std::uint8_t*>(header) + sizeof(BufferHeader));
    return std::atomic_ref(stamps[slots + newest]).load();
}

// How old the head pose is that a frame's cache refresh reads, from trackd's write (its slot
// time stamp; both processes stamp with the machine's monotonic clock) to the end of the read.
// The stamp is taken just before the refresh, so `age_us` bounds the age from above: the
// refresh reads that record or a newer one.
void BM_PoseAgeAtRead(benchmark::State& state) {
    XrSession* session = running().session;
    if (!session) return state.SkipWithError("no running session");
    const XrSessionDataAccess& access = session->dataAccess();
    vaxo::zorq::middleware::DataHandle* handle = nullptr;
    if (!access.getDataHandle(static_cast<std::int32_t>(access.graphHandle), "HeadPose", &handle) || !handle ||
        !handle->buffer() || !handle->buffer()->hasBlock()) {
        return state.SkipWithError("no head-pose buffer");
    }
    const vaxo::zorq::middleware::Buffer& buffer = *handle->buffer();
    double ageSumUs = 0.0;
    double ageMaxUs = 0.0;
    for (auto _ : state) {
        const std::uint64_t written = NewestSlotStamp(buffer);
        vaxo_zorqUpdateTrackingResultCache(session);
        const double ageUs = static_cast<double>(vaxo::platform::nowNs() - written) / 1000.0;
        ageSumUs += ageUs;
        ageMaxUs = std::max(ageMaxUs, ageUs);
    }
    state.counters["age_us"] = benchmark::Counter(ageSumUs, benchmark::Counter::kAvgIterations);
    state.counters["max_age_us"] = ageMaxUs;
}
BENCHMARK(BM_PoseAgeAtRead);

// Begin until running, without a server (this begin starts trackd) or with one that another
// application keeps running.
void BeginUntilRunning(benchmark::State& state, bool serverRunning) {
    DevicelessEnvironment environment;
    std::unique_ptr<vaxo::platform::ChildProcess> keeper;
    const std::filesystem::path release = environment.root() / "release";
    if (serverRunning) {
        const std::filesystem::path report = environment.root() / "report";
        keeper = vaxo::platform::ChildProcess::start(
            SESSION_TEST_APP_PATH, {std::to_string(environment.graphId()), report.string(), release.string()});
        if (!keeper || !waitUntil(std::chrono::seconds(20), [&] { return std::filesystem::exists(report); })) {
            return state.SkipWithError("the keeping application did not run");
        }
    }
    // The product's own timings, not the tests' shortened ones: six checks 200 ms apart.
    vaxo::zorq::viewcore::XrSession::SetNodeGraphTimings({});
    const DeviceEnumerationRecord device = environment.device("begin");
    XrSession* session = nullptr;
    // Shared with the keeper: not exclusive.
    if (vaxo_zorqCreateSession("Orvane", &device, 0, 0, &session) != 0) return state.SkipWithError("no session");
    for (auto _ : state) {
        vaxo_zorqBeginSession(session);
        if (!waitForState(session, kSessionRunning)) state.SkipWithError("not running");
        state.PauseTiming();
        vaxo_zorqEndSession(session);
        if (!serverRunning) environment.waitForNoServer(std::chrono::seconds(20));
        state.ResumeTiming();
    }
    vaxo_zorqDestroySession(&session);
    if (keeper) {
        std::ofstream(release) << "go\n";
        keeper->wait(std::chrono::seconds(20));
    }
}

void BM_BeginWithoutServer(benchmark::State& state) { BeginUntilRunning(state, false); }
void BM_BeginWithRunningServer(benchmark::State& state) { BeginUntilRunning(state, true); }
BENCHMARK(BM_BeginWithoutServer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BeginWithRunningServer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
