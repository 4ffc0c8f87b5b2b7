#pragma once
// The CPU time of the whole process (the benchmark thread and the driver's rasteriser threads)
// per iteration, as the counter `cpu_ms`: on a loaded machine a software driver's wall time
// swings with the load, while the work it does stays the same.
#include <benchmark/benchmark.h>

#include <ctime>

namespace vaxo::bench {

inline std::clock_t ProcessCpuStart() { return std::clock(); }

inline void ReportProcessCpu(benchmark::State& state, std::clock_t start) {
    const double ms = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    state.counters["cpu_ms"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

}  // namespace vaxo::bench
