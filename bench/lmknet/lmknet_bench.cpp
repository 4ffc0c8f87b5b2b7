// Milliseconds per inference of the landmark plans: our kernels through the graph runtime and
// OpenCV dnn on the same layers and seeded weights, each on 1 and 2 threads.
#include "lmknet_fixture.hpp"
#include "models_runtime/param_blob.hpp"
#include "opencv_plan.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

namespace {

using namespace lmknet_test;
using vaxo::models::tools::LmknetVariant;

void lmknet_runtime(benchmark::State& state, LmknetVariant v) {
    const auto& m = model(v);
    vaxo::models::runtime::GraphExecutor exec(vaxo::models::runtime::write_graph_json(m.graph), library(v), kDLCPU, 0,
                                              static_cast<int32_t>(state.range(0)));
    exec.load_params(vaxo::models::runtime::write_param_blob(vaxo::models::tools::make_lmknet_params(m, 1)));
    Tensor image({1, 112, 112, 1}, seeded_floats(112 * 112, 2, 0.0f, 1.0f));
    exec.set_input(0, image.dl);
    for (auto _ : state) {
        exec.run();
        benchmark::DoNotOptimize(exec.output(0).data);
    }
}

void opencv_dnn(benchmark::State& state, LmknetVariant v) {
    cv::setNumThreads(static_cast<int>(state.range(0)));
    const auto& m = model(v);
    OpenCvPlan plan(m, params_by_name(vaxo::models::tools::make_lmknet_params(m, 1)));
    const Values image = seeded_floats(112 * 112, 2, 0.0f, 1.0f);
    plan.run(image);  // the first run allocates and prepares the layers
    for (auto _ : state) benchmark::DoNotOptimize(plan.run(image));
}

#define LMKNET_BENCH(name, fn, variant) \
    BENCHMARK_CAPTURE(fn, name, variant)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
LMKNET_BENCH(lmknet_a, lmknet_runtime, LmknetVariant::A)
LMKNET_BENCH(lmknet_a, opencv_dnn, LmknetVariant::A)
LMKNET_BENCH(lmknet_c, lmknet_runtime, LmknetVariant::C)
LMKNET_BENCH(lmknet_c, opencv_dnn, LmknetVariant::C)
LMKNET_BENCH(lmknet_d, lmknet_runtime, LmknetVariant::D)
LMKNET_BENCH(lmknet_d, opencv_dnn, LmknetVariant::D)

}  // namespace
