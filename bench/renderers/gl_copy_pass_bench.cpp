// The baseline beside the renderer frames: a plain full-screen GL texture copy pass at the same
// size, on the program's one GL context.
#include <benchmark/benchmark.h>

#include "bench_gl_context.hpp"
#include "frame_sizes.hpp"
#include "gl_copy_pass.hpp"

namespace {

void BM_GlCopyPass(benchmark::State& state) {
    vaxo::bench::MakeBenchGlContextCurrent();
    const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    vaxo::bench::GlCopyPass pass(width, height);
    for (auto _ : state) {
        pass.Run();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_GlCopyPass)->Apply(vaxo::bench::PanelSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
