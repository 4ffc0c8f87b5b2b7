// Cost of the ring buffer's newest-slot read and of a write, and the write -> read latency
// between two processes sharing one buffer (half of a ping-pong round trip), each beside the
// same measure on a bare seqlock ring in shared memory: the ratio is the figure that carries
// over between machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "middleware/buffer/buffer.hpp"
#include "middleware/records/head_pose.hpp"
#include "platform/os/clock.hpp"
#include "platform/os/process.hpp"
#include "platform/os/shared_memory.hpp"
#include "support/bare_seqlock_ring.hpp"

namespace {

using namespace vaxo::zorq::middleware;
using vaxo::zorq::head_pose::HeadPose;

constexpr std::int32_t kSlots = 128;
const char* gSelf = nullptr;

std::string uniqueName(const std::string& base) {
    return base + ":bench:" + std::to_string(vaxo::platform::currentProcessId());
}

HeadPose poseNumber(std::uint64_t k) {
    HeadPose pose;
    pose.frameNumber = k;
    return pose;
}

const std::uint8_t* bytes(const HeadPose& pose) {
    return reinterpret_cast<const std::uint8_t*>(&pose);
}

class SharedHeadPoseBuffer {
public:
    explicit SharedHeadPoseBuffer(const std::string& name, std::int32_t id = 0) : name_(name), buffer_(name) {
        buffer_.create(id, sizeof(HeadPose), kSlots, "Shared");
    }
    ~SharedHeadPoseBuffer() {
        if (owner_) {
            vaxo::platform::SharedMemory::unlink(name_);
        }
    }
    void write(const HeadPose& pose) { buffer_.writeData(bytes(pose)); }
    // The by-time read that the middleware's query functions make.
    bool readNewest(HeadPose& out) const {
        return buffer_.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), kNewestTime, nullptr) == 0;
    }
    void keepName() { owner_ = false; }

protected:
    const Buffer& buffer() const { return buffer_; }

private:
    std::string name_;
    Buffer buffer_;
    bool owner_ = true;
};

// The same buffer read as the frame path reads it (the pose cache's refresh and GetCachedPose):
// the inline newest read, which hands over the write stamp too.
class SharedHeadPoseBufferInlineRead : public SharedHeadPoseBuffer {
public:
    using SharedHeadPoseBuffer::SharedHeadPoseBuffer;
    bool readNewest(HeadPose& out) const {
        std::uint64_t writtenAt = 0;
        return buffer().readNewest(reinterpret_cast<std::uint8_t*>(&out), &writtenAt) == 0;
    }
};

using bench_support::BareSeqlockRing;

template <typename Ring>
void BM_Write(benchmark::State& state) {
    Ring ring(uniqueName("write"));
    std::uint64_t k = 0;
    for (auto _ : state) {
        ring.write(poseNumber(++k));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Write<SharedHeadPoseBuffer>);
BENCHMARK(BM_Write<BareSeqlockRing>);

// The newest record's read: argument 0 on an idle ring (the reader's usual case), 1 while
// another thread writes as fast as it can.
template <typename Ring>
void BM_ReadNewest(benchmark::State& state) {
    Ring ring(uniqueName("read"));
    ring.write(poseNumber(1));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (std::uint64_t k = 1; state.range(0) != 0 && !stop.load(std::memory_order_relaxed);) {
            ring.write(poseNumber(++k));
        }
    });
    HeadPose out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ring.readNewest(out));
        benchmark::ClobberMemory();
    }
    stop = true;
    writer.join();
}
BENCHMARK(BM_ReadNewest<SharedHeadPoseBuffer>)->Arg(0)->Arg(1);
BENCHMARK(BM_ReadNewest<SharedHeadPoseBufferInlineRead>)->Arg(0)->Arg(1);
BENCHMARK(BM_ReadNewest<BareSeqlockRing>)->Arg(0)->Arg(1);

constexpr std::uint64_t kStopEcho = ~std::uint64_t{0};

// Spins on the newest record of `from` until its frame number passes `after`; gives up with
// kStopEcho once `partnerPid` (when not 0) has ended.
template <typename Ring>
std::uint64_t awaitNewer(const Ring& from, std::uint64_t after, int partnerPid = 0) {
    HeadPose seen;
    for (std::uint64_t spins = 1;; ++spins) {
        if (from.readNewest(seen) && seen.frameNumber > after) {
            return seen.frameNumber;
        }
        if (partnerPid != 0 && (spins & 0xfffff) == 0 && !vaxo::platform::processAlive(partnerPid)) {
            return kStopEcho;
        }
    }
}

// The other process: echoes every ping into the pong ring.
template <typename Ring>
int runEcho(const std::string& pingName, const std::string& pongName, int parentPid) {
    Ring ping(pingName, 0);
    Ring pong(pongName, 1);
    ping.keepName();
    pong.keepName();
    std::uint64_t last = 0;
    while (last != kStopEcho) {
        last = awaitNewer(ping, last, parentPid);
        pong.write(poseNumber(last));
    }
    return 0;
}

template <typename Ring>
constexpr const char* kRingKind = std::is_same_v<Ring, BareSeqlockRing> ? "bare" : "buffer";

template <typename Ring>
void BM_WriteToReadAcrossProcesses(benchmark::State& state) {
    const std::string pingName = uniqueName("ping");
    const std::string pongName = uniqueName("pong");
    Ring ping(pingName, 0);
    Ring pong(pongName, 1);
    auto echo = vaxo::platform::ChildProcess::start(
        gSelf, {"--echo", kRingKind<Ring>, pingName, pongName, std::to_string(vaxo::platform::currentProcessId())});
    if (!echo) {
        state.SkipWithError("cannot start the echo process");
        return;
    }
    // Warm up: the first round trip includes the echo process's start.
    ping.write(poseNumber(1));
    awaitNewer(pong, 0);
    std::uint64_t k = 1;
    std::vector<double> oneWay;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ping.write(poseNumber(++k));
        awaitNewer(pong, k - 1);
        const auto roundTrip = std::chrono::steady_clock::now() - start;
        oneWay.push_back(std::chrono::duration<double>(roundTrip).count() / 2);
        state.SetIterationTime(oneWay.back());
    }
    // The mean suffers from every time the scheduler takes a core away from a spinning side;
    // the median shows the cost of the hand-over itself.
    std::sort(oneWay.begin(), oneWay.end());
    if (!oneWay.empty()) {
        state.counters["p50_ns"] = oneWay[oneWay.size() / 2] * 1e9;
        state.counters["p99_ns"] = oneWay[oneWay.size() * 99 / 100] * 1e9;
    }
    ping.write(poseNumber(kStopEcho));
    echo->wait(std::chrono::seconds(5));
}
BENCHMARK(BM_WriteToReadAcrossProcesses<SharedHeadPoseBuffer>)->UseManualTime();
BENCHMARK(BM_WriteToReadAcrossProcesses<BareSeqlockRing>)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--echo") == 0) {
        return std::strcmp(argv[2], "bare") == 0 ? runEcho<BareSeqlockRing>(argv[3], argv[4], std::atoi(argv[5]))
                                                 : runEcho<SharedHeadPoseBuffer>(argv[3], argv[4], std::atoi(argv[5]));
    }
    gSelf = argv[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
