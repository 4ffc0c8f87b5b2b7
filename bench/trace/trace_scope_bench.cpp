// Cost of a trace scope with and without a profiler. Without one a scope must neither allocate
// nor take a lock: the allocation counter stays 0, and the scopes run while another thread
// holds the logging registry's lock.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>

#include "middleware/trace/trace_profiler.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "platform/os/process.hpp"

// The counting operator new below is malloc-backed, so its delete frees; GCC cannot see that
// the pair matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Per thread, so that the benchmark library's own threads do not count.
thread_local std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vaxo::zorq::chrome_tracing_profiler::TraceProfiler;
using vaxo::zorq::chrome_tracing_profiler::TraceScope;

void tracedCall() {
    TraceScope scope("Bench::", "tracedCall");
    benchmark::ClobberMemory();
}

void reportAllocations(benchmark::State& state, std::size_t before) {
    state.counters["allocs_per_scope"] = benchmark::Counter(
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations()),
        benchmark::Counter::kAvgThreads);
}

void BM_ScopeWithoutProfiler(benchmark::State& state) {
    const std::size_t before = allocations;
    for (auto _ : state) tracedCall();
    reportAllocations(state, before);
}
BENCHMARK(BM_ScopeWithoutProfiler)->ThreadRange(1, 4);

// Holds the registry lock for the whole run: a scope that locked would never finish.
void BM_ScopeWithoutProfilerWhileRegistryLocked(benchmark::State& state) {
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>&) {
            locked = true;
            while (!release) std::this_thread::yield();
        });
    });
    while (!locked) std::this_thread::yield();
    const std::size_t before = allocations;
    for (auto _ : state) tracedCall();
    reportAllocations(state, before);
    release = true;
    holder.join();
}
BENCHMARK(BM_ScopeWithoutProfilerWhileRegistryLocked);

void BM_ScopeWithProfiler(benchmark::State& state) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("orvane-bench-trace-" + std::to_string(vaxo::platform::currentProcessId()) + ".json");
    {
        TraceProfiler profiler(path.string());
        const std::size_t before = allocations;
        for (auto _ : state) tracedCall();
        reportAllocations(state, before);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ScopeWithProfiler);

}  // namespace
