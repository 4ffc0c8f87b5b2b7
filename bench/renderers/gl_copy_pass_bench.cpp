// The baseline beside the renderer frames: a plain full-screen GL texture copy pass at the same
// size, on the program's one GL context.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_gl_context.hpp"
#include "frame_sizes.hpp"
#include "process_cpu.hpp"
#include "gl_copy_pass.hpp"

namespace {

void BM_GlCopyPass(benchmark::State& state) {
    vaxo::bench::MakeBenchGlContextCurrent();
    const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool readBack = state.range(2) != 0;
    vaxo::bench::GlCopyPass pass(width, height);
    std::vector<std::uint8_t> pixels;
    const auto cpu = vaxo::bench::ProcessCpuStart();
    for (auto _ : state) {
        pass.Run();
        if (readBack)
            pass.ReadBack(pixels);
        else
            glFinish();
    }
    vaxo::bench::ReportProcessCpu(state, cpu);
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_GlCopyPass)
    ->ArgNames({"width", "height", "read_back"})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->ArgsProduct({{3840}, {2160}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Sixteen constants per fragment, from a uniform block (`constants` 1) or through flat inputs
// (`constants` 2), beside the plain copy (0): what a pass pays for reading its constants block.
void BM_GlCopyPassConstants(benchmark::State& state) {
    vaxo::bench::MakeBenchGlContextCurrent();
    const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    vaxo::bench::GlCopyPass pass(width, height, static_cast<vaxo::bench::CopyConstants>(state.range(2)));
    pass.Run();
    glFinish();
    const auto cpu = vaxo::bench::ProcessCpuStart();
    for (auto _ : state) {
        pass.Run();
        glFinish();
    }
    vaxo::bench::ReportProcessCpu(state, cpu);
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_GlCopyPassConstants)
    ->ArgNames({"width", "height", "constants"})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2}})
    ->ArgsProduct({{3840}, {2160}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
