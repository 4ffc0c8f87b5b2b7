#pragma once
// The panel sizes every renderer benchmark runs at, with the crosstalk-correction levels of the
// light-field frames: 0 (plan A alone) and 4 (the whole corrected chain).
#include <benchmark/benchmark.h>

namespace vaxo::bench {

inline void PanelSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"width", "height"})->Args({1920, 1080})->Args({3840, 2160});
}

inline void LightFieldFrames(benchmark::internal::Benchmark* b) {
    b->ArgNames({"width", "height", "level"});
    for (const int level : {0, 4}) b->Args({1920, 1080, level})->Args({3840, 2160, level});
}

}  // namespace vaxo::bench
