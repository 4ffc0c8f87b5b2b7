// One pass of launches shaped like a network's layers (many small, some medium, a few large),
// run by the network worker pool, by oneTBB and by OpenMP with the cores of the process's
// affinity, and serially on the calling thread as the bare baseline; alone and with eight busy
// processes competing for the cores (second argument).
#include "models_runtime/thread_pool.hpp"
#include "support/competing_load.hpp"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <omp.h>
#include <platform/os/usable_cores.hpp>

#include <algorithm>
#include <vector>

namespace {

using vaxo::models::runtime::ThreadPool;

// A layer: `extent` parallel indices of `work` multiply-add steps each over its own floats.
struct Layer {
    int32_t extent;
    int32_t work;
};

std::vector<Layer> network_layers() {
    std::vector<Layer> layers;
    for (int block = 0; block < 20; ++block) {
        layers.push_back({64, 40});     // per-channel steps: a few microseconds in all
        layers.push_back({64, 40});
        layers.push_back({128, 400});   // a mid-sized convolution
        layers.push_back({32, 20});
    }
    for (int big = 0; big < 4; ++big) layers.push_back({256, 2000});  // the early, wide layers
    return layers;
}

struct Pass {
    const Layer* layer;
    std::vector<float>* data;
};

void index_work(const Pass& pass, int32_t p) {
    float* v = pass.data->data() + static_cast<size_t>(p) * 16;
    for (int32_t i = 0; i < pass.layer->work; ++i) {
        for (int j = 0; j < 16; ++j) v[j] = v[j] * 0.999f + 0.001f;
    }
}

int32_t layer_task(int32_t id, ParallelGroupEnv* env, void* closure) {
    const Pass& pass = *static_cast<const Pass*>(closure);
    const int32_t n = pass.layer->extent;
    const int32_t chunk = (n + env->num_task - 1) / env->num_task;
    for (int32_t p = std::min(id * chunk, n); p < std::min((id + 1) * chunk, n); ++p) index_work(pass, p);
    return 0;
}

template <class Launch>
void run_network(benchmark::State& state, Launch launch) {
    const std::vector<Layer> layers = network_layers();
    std::vector<float> data(256 * 16, 1.0f);
    const bench_support::CompetingLoad load(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const Layer& layer : layers) {
            Pass pass{&layer, &data};
            launch(pass);
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["threads"] = vaxo::platform::usableCoreCount();
}

void BM_Serial(benchmark::State& state) {
    run_network(state, [](Pass& pass) {
        ParallelGroupEnv env{nullptr, 1};
        layer_task(0, &env, &pass);
    });
}

void BM_NetworkPool(benchmark::State& state) {
    ThreadPool pool(0);
    run_network(state, [&](Pass& pass) { pool.launch(&layer_task, &pass, 0); });
}

void BM_OneTbb(benchmark::State& state) {
    const int threads = vaxo::platform::usableCoreCount();
    tbb::task_arena arena(threads);
    run_network(state, [&](Pass& pass) {
        arena.execute([&] {
            tbb::parallel_for(0, threads, [&](int id) {
                ParallelGroupEnv env{nullptr, threads};
                layer_task(id, &env, &pass);
            }, tbb::static_partitioner());
        });
    });
}

void BM_OpenMp(benchmark::State& state) {
    const int threads = vaxo::platform::usableCoreCount();
    run_network(state, [&](Pass& pass) {
#pragma omp parallel num_threads(threads)
        {
            ParallelGroupEnv env{nullptr, omp_get_num_threads()};
            layer_task(omp_get_thread_num(), &env, &pass);
        }
    });
}

#define POOL_LOADS ->Arg(0)->Arg(8)->ArgName("busy")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
BENCHMARK(BM_Serial) POOL_LOADS;
BENCHMARK(BM_NetworkPool) POOL_LOADS;
BENCHMARK(BM_OneTbb) POOL_LOADS;
BENCHMARK(BM_OpenMp) POOL_LOADS;

}  // namespace
