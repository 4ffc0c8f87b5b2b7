// Cost of the ring buffer's newest-slot read and of a write, and the write -> read latency
// between two processes sharing one buffer (half of a ping-pong round trip).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "middleware/buffer/buffer.hpp"
#include "middleware/records/head_pose.hpp"
#include "platform/clock.hpp"
#include "platform/process.hpp"
#include "platform/shared_memory.hpp"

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
    explicit SharedHeadPoseBuffer(const std::string& name) : name_(name), buffer_(name) {
        buffer_.create(0, sizeof(HeadPose), kSlots, "Shared");
    }
    ~SharedHeadPoseBuffer() { vaxo::platform::SharedMemory::unlink(name_); }
    Buffer& operator*() { return buffer_; }
    Buffer* operator->() { return &buffer_; }

private:
    std::string name_;
    Buffer buffer_;
};

void BM_WriteHeadPose(benchmark::State& state) {
    SharedHeadPoseBuffer buffer(uniqueName("write"));
    std::uint64_t k = 0;
    for (auto _ : state) {
        const HeadPose pose = poseNumber(++k);
        benchmark::DoNotOptimize(buffer->writeData(bytes(pose)));
    }
}
BENCHMARK(BM_WriteHeadPose);

void BM_ReadNewestHeadPose(benchmark::State& state) {
    SharedHeadPoseBuffer buffer(uniqueName("read"));
    buffer->writeData(bytes(poseNumber(1)));
    HeadPose out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            buffer->readDataByTime(reinterpret_cast<std::uint8_t*>(&out), kNewestTime, nullptr));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadNewestHeadPose);

// The reader's cost while another thread writes as fast as it can.
void BM_ReadNewestHeadPoseUnderWriter(benchmark::State& state) {
    SharedHeadPoseBuffer buffer(uniqueName("contended"));
    buffer->writeData(bytes(poseNumber(1)));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::uint64_t k = 1;
        while (!stop.load(std::memory_order_relaxed)) {
            const HeadPose pose = poseNumber(++k);
            buffer->writeData(bytes(pose));
        }
    });
    HeadPose out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            buffer->readDataByTime(reinterpret_cast<std::uint8_t*>(&out), kNewestTime, nullptr));
        benchmark::ClobberMemory();
    }
    stop = true;
    writer.join();
}
BENCHMARK(BM_ReadNewestHeadPoseUnderWriter);

constexpr std::uint64_t kStopEcho = ~std::uint64_t{0};

// Spins on the newest record of `from` until its frame number passes `after`; gives up with
// kStopEcho once `partnerPid` (when not 0) has ended.
std::uint64_t awaitNewer(const Buffer& from, std::uint64_t after, int partnerPid = 0) {
    HeadPose seen;
    for (std::uint64_t spins = 1;; ++spins) {
        if (from.readDataByTime(reinterpret_cast<std::uint8_t*>(&seen), kNewestTime, nullptr) == 0 &&
            seen.frameNumber > after) {
            return seen.frameNumber;
        }
        if (partnerPid != 0 && (spins & 0xfffff) == 0 && !vaxo::platform::processAlive(partnerPid)) {
            return kStopEcho;
        }
    }
}

// The other process: echoes every ping into the pong buffer.
int runEcho(const std::string& pingName, const std::string& pongName, int parentPid) {
    Buffer ping(pingName);
    Buffer pong(pongName);
    if (ping.create(0, sizeof(HeadPose), kSlots, "Shared") != 0 ||
        pong.create(1, sizeof(HeadPose), kSlots, "Shared") != 0) {
        return 2;
    }
    std::uint64_t last = 0;
    while (last != kStopEcho) {
        last = awaitNewer(ping, last, parentPid);
        pong.writeData(bytes(poseNumber(last)));
    }
    return 0;
}

void BM_WriteToReadAcrossProcesses(benchmark::State& state) {
    const std::string pingName = uniqueName("ping");
    const std::string pongName = uniqueName("pong");
    SharedHeadPoseBuffer ping(pingName);
    SharedHeadPoseBuffer pong(pongName);
    auto echo = vaxo::platform::ChildProcess::start(gSelf, {"--echo", pingName, pongName,
                                               std::to_string(vaxo::platform::currentProcessId())});
    if (!echo) {
        state.SkipWithError("cannot start the echo process");
        return;
    }
    // Warm up: the first round trip includes the echo process's start.
    ping->writeData(bytes(poseNumber(1)));
    awaitNewer(*pong, 0);
    std::uint64_t k = 1;
    std::vector<double> oneWay;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ping->writeData(bytes(poseNumber(++k)));
        awaitNewer(*pong, k - 1);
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
    ping->writeData(bytes(poseNumber(kStopEcho)));
    echo->wait(std::chrono::seconds(5));
}
BENCHMARK(BM_WriteToReadAcrossProcesses)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--echo") == 0) {
        return runEcho(argv[2], argv[3], std::atoi(argv[4]));
    }
    gSelf = argv[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
