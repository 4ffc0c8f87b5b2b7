// Costs of the session's frame path and of beginning a session, on a real trackd, beside a bare
// seqlock ring where one applies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/settings_api.hpp"
#include "session/xr_session.hpp"
#include "middleware/buffer/buffer.hpp"
#include "middleware/buffer/data_handle.hpp"
#include "middleware/records/head_pose.hpp"
#include "platform/os/clock.hpp"
#include "platform/os/process.hpp"
#include "support/bare_seqlock_ring.hpp"
#include "support/deviceless_environment.hpp"
#include "support/session_helpers.hpp"

namespace {

using namespace session_test;
using vaxo::zorq::head_pose::HeadPose;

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

// The baseline of the cached-pose read: the newest record of an idle bare seqlock ring.
void BM_BareSeqlockRead(benchmark::State& state) {
    bench_support::BareSeqlockRing ring("bare-read:" + std::to_string(vaxo::platform::currentProcessId()));
    HeadPose pose;
    ring.write(pose);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ring.readNewest(pose));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareSeqlockRead);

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

// The session's head-pose buffer in this process, or null.
const vaxo::zorq::middleware::DataHandle* HeadPoseHandle(XrSession* session) {
    const XrSessionDataAccess& access = session->dataAccess();
    vaxo::zorq::middleware::DataHandle* handle = nullptr;
    if (!access.getDataHandle(static_cast<std::int32_t>(access.graphHandle), "HeadPose", &handle) || !handle ||
        !handle->buffer() || !handle->buffer()->hasBlock()) {
        return nullptr;
    }
    return handle;
}

// Ages in microseconds as p50/p99/max counters.
void ReportAges(benchmark::State& state, std::vector<double>& agesUs) {
    if (agesUs.empty()) return;
    std::sort(agesUs.begin(), agesUs.end());
    state.counters["p50_age_us"] = agesUs[agesUs.size() / 2];
    state.counters["p99_age_us"] = agesUs[agesUs.size() * 99 / 100];
    state.counters["max_age_us"] = agesUs.back();
}

// How old the head pose is that a frame's cache refresh reads, from trackd's write (the slot's
// time stamp; both processes stamp with the machine's monotonic clock) to the end of the read.
// The stamp is that of the newest record just before the refresh, so the age bounds the real
// one from above: the refresh reads that record or a newer one.
std::uint64_t RefreshAndTakeStamp(XrSession* session, const vaxo::zorq::middleware::DataHandle& handle) {
    HeadPose newest;
    std::uint64_t written = 0;
    handle.readNewest(reinterpret_cast<std::uint8_t*>(&newest), &written);
    vaxo_zorqUpdateTrackingResultCache(session);
    return written;
}

// Back to back: the age that the trackd writer's pace alone gives.
void BM_PoseAgeAtRead(benchmark::State& state) {
    XrSession* session = running().session;
    if (!session) return state.SkipWithError("no running session");
    const auto* handle = HeadPoseHandle(session);
    if (!handle) return state.SkipWithError("no head-pose buffer");
    std::vector<double> ages;
    for (auto _ : state) {
        const std::uint64_t written = RefreshAndTakeStamp(session, *handle);
        ages.push_back(static_cast<double>(vaxo::platform::nowNs() - written) / 1000.0);
    }
    ReportAges(state, ages);
}
BENCHMARK(BM_PoseAgeAtRead);

// A frame loop paced to 60 Hz as xrWaitFrame paces an OpenXR application, each frame refreshing
// the pose cache as xrLocateViews does; `readStamp` reads and returns the write stamp.
template <typename ReadStamp>
void PoseAgeInFrameLoop(benchmark::State& state, ReadStamp readStamp) {
    constexpr auto kFramePeriod = std::chrono::microseconds(16667);
    std::vector<double> ages;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        next += kFramePeriod;
        std::this_thread::sleep_until(next);
        const std::uint64_t written = readStamp();
        ages.push_back(static_cast<double>(vaxo::platform::nowNs() - written) / 1000.0);
    }
    ReportAges(state, ages);
}

void BM_PoseAgeInFrameLoop(benchmark::State& state) {
    XrSession* session = running().session;
    if (!session) return state.SkipWithError("no running session");
    const auto* handle = HeadPoseHandle(session);
    if (!handle) return state.SkipWithError("no head-pose buffer");
    PoseAgeInFrameLoop(state, [&] { return RefreshAndTakeStamp(session, *handle); });
}
BENCHMARK(BM_PoseAgeInFrameLoop)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: a bare seqlock ring that a thread of this process writes at the stub head
// pose's 4 ms pace, read by the same frame loop.
void BM_BarePoseAgeInFrameLoop(benchmark::State& state) {
    bench_support::BareSeqlockRing ring("bare-pose-age:" + std::to_string(vaxo::platform::currentProcessId()));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        HeadPose pose;
        for (auto next = std::chrono::steady_clock::now(); !stop.load(std::memory_order_relaxed);) {
            ring.write(pose);
            next += std::chrono::milliseconds(4);
            std::this_thread::sleep_until(next);
        }
    });
    HeadPose pose;
    while (!ring.readNewest(pose)) std::this_thread::yield();
    PoseAgeInFrameLoop(state, [&] {
        std::uint64_t written = 0;
        ring.readNewest(pose, &written);
        return written;
    });
    stop = true;
    writer.join();
}
BENCHMARK(BM_BarePoseAgeInFrameLoop)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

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
