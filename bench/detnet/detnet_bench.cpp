// ms per detector inference and GFLOP/s of its convolutions.
#include "models_runtime/graph_executor.hpp"
#include "models_runtime/host_functions.hpp"
#include "models_runtime/param_blob.hpp"
#include "models_tools/detnet_model.hpp"
#include "opencv_reference.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <xmmintrin.h>

#include <platform/os/usable_cores.hpp>

#include <random>

namespace {

using namespace vaxo::models;

const tools::DetnetModel& model() {
    // Built on first use and kept until exit, so the benchmarks share one graph and may hold
    // references into it.
    static const auto m = tools::build_detnet_model();
    return m;
}
const std::vector<runtime::NamedArray>& params() {
    // The fixed seed gives the same weights on each run, and the runtime and OpenCV benchmarks
    // both load this one set.
    static const auto p = tools::make_detnet_params(model(), {.seed = 1});
    return p;
}
std::shared_ptr<runtime::KernelLibrary> library() {
    static auto lib = runtime::KernelLibrary::load(DETNET_LIBRARY_PATH);
    return lib;
}
const std::vector<float>& image() {
    // The lambda fills the 3 * 288 * 288 = 248832 floats once, from a fixed seed, so both
    // inference benchmarks see the same picture.
    static const auto v = [] {
        std::vector<float> x(3 * 288 * 288);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> d(0.0f, 1.0f);
        for (float& f : x) f = d(rng);
        return x;
    }();
    return v;
}

// Multiply-add pairs of the convolution nodes (all, or the first that calls `only`), counted as
// two operations each.
double convolution_flops(const runtime::Graph& g, const std::string& only = "") {
    double flops = 0;
    for (uint32_t n = 0; n < g.nodes.size(); ++n) {
        const auto& node = g.nodes[n];
        // Without `only`, a prefix test accepts the numbered variants too. With it, the whole name
        // must match, so "fused_nn_conv2d" does not also pick up "fused_nn_conv2d_7".
        if (node.func_name.rfind("fused_nn_conv2d", 0) != 0 || (!only.empty() && node.func_name != only)) continue;
        // Several nodes may call the same function, while BM_Convolution times a single call, so
        // counting ends after the first match.
        if (!only.empty() && flops > 0) break;
        const auto& w = g.shape[node.inputs[1].node];
        const auto& o = g.shape[n];
        // Output elements times the weights that feed each one, times two. An output of {1, 64,
        // 36, 36} with weights {64, 64, 3, 3} gives 2 * 82944 * 576 = 95551488. The output's first
        // dimension is left out, which is right for a batch of one.
        flops += 2.0 * static_cast<double>(o[1] * o[2] * o[3] * w[1] * w[2] * w[3]);
    }
    return flops;
}

// Argument 0: the cores of the process's affinity, as the runtime takes them.
int32_t threads_of(const benchmark::State& state) {
    return state.range(0) > 0 ? static_cast<int32_t>(state.range(0)) : vaxo::platform::usableCoreCount();
}

void BM_DetnetInference(benchmark::State& state) {
    runtime::GraphExecutor exec(runtime::write_graph_json(model().graph), library(), kDLCPU, 0, threads_of(state));
    exec.load_params(runtime::write_param_blob(params()));
    int64_t shape[4] = {1, 3, 288, 288};
    // The tensor borrows the shared image instead of copying it; the cast is needed because
    // DLTensor's data pointer is not const. Null strides mean a dense row-major layout.
    DLTensor in{const_cast<float*>(image().data()), {kDLCPU, 0}, 4, {kDLFloat, 32, 1}, shape, nullptr, 0};
    exec.set_input("image", in);
    // One untimed run keeps first-run costs out of the measurement.
    exec.run();
    for (auto _ : state) exec.run();
    state.counters["threads"] = threads_of(state);
    // The counter is given the work of one inference; the flag multiplies it by the iterations and
    // divides by the time. With 0.5 GFLOP per inference at 10 ms each, it shows 50 GFLOP/s.
    state.counters["GFLOP/s"] = benchmark::Counter(convolution_flops(model().graph) * 1e-9,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
// Real time is used because the main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_DetnetInference)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvDnnInference(benchmark::State& state) {
    cv::setNumThreads(threads_of(state));
    auto ref = detnet_test::build_opencv_net(model().graph, params());
    const int dims[4] = {1, 3, 288, 288};
    // This Mat wraps the shared image without copying, which is sound because the image lives
    // until exit.
    cv::Mat blob(4, dims, CV_32F, const_cast<float*>(image().data()));
    std::vector<cv::Mat> outs;
    ref.net.setInput(blob, "image");
    ref.net.forward(outs, ref.outputs);
    for (auto _ : state) {
        // Setting the input is part of the timed step here, whereas BM_DetnetInference sets it
        // once before its loop.
        ref.net.setInput(blob, "image");
        ref.net.forward(outs, ref.outputs);
    }
    state.counters["threads"] = threads_of(state);
    state.counters["GFLOP/s"] = benchmark::Counter(convolution_flops(model().graph) * 1e-9,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenCvDnnInference)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One convolution kernel alone on one thread, on tensors of its own shapes.
void BM_Convolution(benchmark::State& state, const char* name) {
    const auto& g = model().graph;
    uint32_t node = 0;
    while (g.nodes[node].func_name != name) ++node;
    // Argument order matters: the kernel takes the node's inputs first and its output last.
    std::vector<std::vector<int64_t>> shapes;
    for (const auto& e : g.nodes[node].inputs) shapes.push_back(g.shape[e.node]);
    shapes.push_back(g.shape[node]);
    std::vector<std::vector<float>> data;
    // Sized up front because args stores the addresses of these elements, and growing the vector
    // would leave those pointers dangling.
    std::vector<DLTensor> tensors(shapes.size());
    std::vector<PackedValue> args(shapes.size());
    std::vector<int32_t> codes(shapes.size(), kPackedTensorHandle);
    data.reserve(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
        size_t n = 1;
        for (int64_t d : shapes[i]) n *= static_cast<size_t>(d);
        data.emplace_back(n, 0.25f);
        tensors[i] = DLTensor{data[i].data(), {kDLCPU, 0}, static_cast<int32_t>(shapes[i].size()), {kDLFloat, 32, 1},
                              shapes[i].data(), nullptr, 0};
        args[i].v_handle = &tensors[i];
    }
    PackedKernel k = library()->function(name);
    // The kernel is called directly and not through a GraphExecutor, so the pool is supplied here.
    // The scope is declared after the pool and therefore ends before it.
    runtime::ThreadPool pool(1);
    runtime::PoolScope scope(pool);
    for (auto _ : state) {
        // A nonzero return means failure. SkipWithError does not leave the loop by itself, hence
        // the break.
        if (k(args.data(), codes.data(), static_cast<int32_t>(args.size()), nullptr, nullptr, nullptr) != 0) {
            state.SkipWithError(runtime::last_error().c_str());
            break;
        }
    }
    state.counters["GFLOP/s"] =
        benchmark::Counter(convolution_flops(g, name) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
// The last argument must be the exact function name in the graph, since it selects the node, the
// kernel and the operation count; the middle one only labels the result.
BENCHMARK_CAPTURE(BM_Convolution, stem_7x7, "fused_nn_conv2d_7")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convolution, conv3x3_71, "fused_nn_conv2d_4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convolution, conv3x3_36, "fused_nn_conv2d_1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convolution, conv3x3_18, "fused_nn_conv2d_9")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convolution, pointwise_71, "fused_nn_conv2d_5")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convolution, pointwise_36, "fused_nn_conv2d_2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convolution, pointwise_18, "fused_nn_conv2d_10")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convolution, head_36, "fused_nn_conv2d")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convolution, head_36_classes, "fused_nn_conv2d_18")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convolution, head_18_classes, "fused_nn_conv2d_19")->Unit(benchmark::kMillisecond);

// Peak of separate 4-lane multiplies and adds on one core: 12 independent accumulators, each
// step a multiply whose operand the compiler cannot hoist and an add, all in registers.
void BM_SseMulAddPeak(benchmark::State& state) {
    constexpr int kChains = 12;
    constexpr int kSteps = 1 << 16;
    __m128 acc[kChains], x[kChains];
    for (int i = 0; i < kChains; ++i) {
        acc[i] = _mm_setzero_ps();
        // The steps are tiny so that the sums stay finite however long the run: the largest adds
        // 1.2e-6 * 0.5 = 6e-7.
        x[i] = _mm_set1_ps(1e-7f * static_cast<float>(i + 1));
    }
    __m128 w = _mm_set1_ps(0.5f);
#pragma GCC unroll 16
    // The empty asm claims to change these values, so the compiler cannot compute the sums ahead
    // from the known starting values.
    for (int i = 0; i < kChains; ++i) asm volatile("" : "+x"(acc[i]), "+x"(x[i]));
    for (auto _ : state) {
        for (int s = 0; s < kSteps; ++s) {
            asm volatile("" : "+x"(w));
#pragma GCC unroll 16
            for (int i = 0; i < kChains; ++i) acc[i] = _mm_add_ps(acc[i], _mm_mul_ps(x[i], w));
        }
#pragma GCC unroll 16
        // Marks the sums as used; otherwise the whole loop could be removed as dead code.
        for (int i = 0; i < kChains; ++i) asm volatile("" : "+x"(acc[i]));
    }
    // Four lanes with a multiply and an add each make 8 operations, so one iteration counts 8 * 12
    // * 65536 = 6291456.
    state.counters["GFLOP/s"] =
        benchmark::Counter(8.0 * kChains * kSteps * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SseMulAddPeak);

}  // namespace
