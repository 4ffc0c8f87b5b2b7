// Costs of the operations the runtime does often: named-mutex round trips around error-ring
// writes, event set and wake, opening an existing block, and the process scan that looks
// for a running server.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "platform/os/named_event.hpp"
#include "platform/os/named_mutex.hpp"
#include "platform/os/process.hpp"
#include "platform/os/shared_memory.hpp"

namespace {

using namespace vaxo::platform;
using namespace std::chrono_literals;

// Named objects are visible to other processes, so the process id keeps two concurrent runs apart
// and the suffix separates the objects within one run: process 4242 gets
// platform-bench-4242-mutex.
std::string benchName(const char* what) { return "platform-bench-" + std::to_string(currentProcessId()) + "-" + what; }

void NamedMutexLockUnlock(benchmark::State& state) {
    const std::string name = benchName("mutex");
    const auto mutex = NamedMutex::open(name);
    for (auto _ : state) {
        // No second thread takes this mutex, so the loop times the uncontended round trip.
        mutex->lock();
        mutex->unlock();
    }
    NamedMutex::unlink(name);
}
BENCHMARK(NamedMutexLockUnlock);

void NamedEventSetThenWait(benchmark::State& state) {
    const std::string name = benchName("event");
    const auto event = NamedEvent::open(name);
    for (auto _ : state) {
        event->set();
        // The event is set before each wait and the timeout is zero, so no iteration is meant to
        // sleep and no wake of another thread is timed.
        benchmark::DoNotOptimize(event->wait(0ms));
    }
    NamedEvent::unlink(name);
}
BENCHMARK(NamedEventSetThenWait);

void SharedMemoryOpenExisting(benchmark::State& state) {
    const std::string name = benchName("block");
    const auto size = static_cast<std::size_t>(state.range(0));
    // This handle stays open through the loop so that the OpenExisting calls have a block to find.
    // Each handle opened there is a temporary, so its release is timed as well.
    const auto keep = SharedMemory::open(name, size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(SharedMemory::open(name, size, SharedMemory::Mode::OpenExisting));
    }
    SharedMemory::unlink(name);
}
BENCHMARK(SharedMemoryOpenExisting)->Arg(4096)->Arg(4 << 20);

void ListProcesses(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(listProcesses());
    }
}
BENCHMARK(ListProcesses)->Unit(benchmark::kMillisecond);

void StartAndWaitChild(benchmark::State& state) {
    for (auto _ : state) {
        const auto child = ChildProcess::start("/bin/true", {});
        // Waiting inside the loop keeps children from piling up, and the time covers both start
        // and exit.
        benchmark::DoNotOptimize(child->wait(10s));
    }
}
BENCHMARK(StartAndWaitChild)->Unit(benchmark::kMicrosecond);

}  // namespace
