/*
 * Times one Submit call on compositors chosen by product id, and the building of two lookup
 * tables. Each submit benchmark makes its own NullRendererSetup, takes from it a compositor that
 * has already loaded its constant buffer from the graph, and then repeats the call with the same
 * arguments. Setup stays outside the timed loop. The table benchmarks need no compositor: they
 * derive their parameters once and time the build alone.
 */
#include <benchmark/benchmark.h>

#include "compositor/deviceless_compositor.hpp"
#include "compositor/garnet_compositor.hpp"
#include "compositor/lfd_compositor.hpp"
#include "compositor/wren_compositor.hpp"
#include "middleware/records/display_spec.hpp"
#include "middleware/records/lenticular_lens_spec.hpp"
#include "middleware/records/shader_param.hpp"
#include "middleware/records/xgl_param.hpp"
#include "middleware/records/zkt_device_settings.hpp"
#include "support/compositor_fixture.hpp"
#include "support/graphics_objects.hpp"

namespace vaxo::zorq {
namespace {

using namespace xr_compositor_if;

// A started compositor whose renderers do nothing, fed by a graph that has every record.
struct NullRendererSetup {
    testing::FakeGraph graph;
    testing::JumpingClock clock;
    testing::GraphicsObjects objects;
    testing::FramePoses frame;

    NullRendererSetup() {
        graph.Publish(display_spec::kStubDisplaySpec);
        graph.Publish(lenticular_lens_spec::kStubLenticularLensSpec);
        graph.Publish(xgl_param::kStubXglParam);
        graph.Publish(shader_param::ShaderParam{});
        graph.Publish(zkt_device_settings::ZktDeviceSettings{1});
    }
    // The environment holds the address of this object's clock, so the setup must outlive the
    // compositors made from it. The benchmarks declare the setup first, which destroys it last.
    CompositorEnvironment Environment() {
        CompositorEnvironment env;
        env.renderers = testing::RecordingFactories(nullptr);
        env.crosstalkStore = std::make_shared<testing::MemoryCrosstalkStore>();
        env.clock = &clock;
        return env;
    }
    std::unique_ptr<XrCompositorIF> Started(const char* productId) {
        // The constructor has already published the records, so they are in the graph when the
        // constant buffer is loaded from it.
        auto c = CreateXrCompositor("", productId, 0, Environment());
        c->LoadConstantBuffer(graph.Access());
        return c;
    }
};

void SubmitD3d11(benchmark::State& state, const char* productId) {
    NullRendererSetup setup;
    auto compositor = setup.Started(productId);
    for (auto _ : state) {
        compositor->Submit_D3d11(setup.objects.device11.get(), setup.objects.T(0), setup.objects.T(1),
                                 setup.frame.current, setup.frame.render, setup.frame.projections, 0, 0);
    }
}

void SubmitOpengl(benchmark::State& state, const char* productId) {
    NullRendererSetup setup;
    auto compositor = setup.Started(productId);
    for (auto _ : state) {
        compositor->Submit_Opengl(1, 2, setup.frame.current, setup.frame.render, setup.frame.projections, 0);
    }
}

BENCHMARK_CAPTURE(SubmitD3d11, LightField, "MORV-A1");
BENCHMARK_CAPTURE(SubmitD3d11, Wren, "MORV-B1");
BENCHMARK_CAPTURE(SubmitD3d11, Garnet, "MORV-A2");
BENCHMARK_CAPTURE(SubmitD3d11, Deviceless, "Deviceless");
BENCHMARK_CAPTURE(SubmitOpengl, LightField, "MORV-A1");
BENCHMARK_CAPTURE(SubmitOpengl, Garnet, "MORV-A2");

void DeconvolutionTableBuild(benchmark::State& state) {
    const auto p = xgl::LutBuilderParameters::FromDrawSettings(xgl::DefaultXglDrawSettings());
    // The builder is constructed in the loop as well, so each iteration pays for a complete build,
    // and DoNotOptimize keeps the unused table from being dropped.
    for (auto _ : state) benchmark::DoNotOptimize(xgl::XglParameterBuilder{p}.Build());
}
BENCHMARK(DeconvolutionTableBuild)->Unit(benchmark::kMillisecond);

void DifferenceTableBuild(benchmark::State& state) {
    const auto p = xgl::LutBuilderParameters::FromDrawSettings(xgl::DefaultXglDrawSettings());
    // Starts from the same default draw settings as DeconvolutionTableBuild, so the two times can
    // be compared.
    for (auto _ : state) benchmark::DoNotOptimize(xgl::XglAndDRpre_LUT_gray_ParameterBuilder{p}.Build());
}
BENCHMARK(DifferenceTableBuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vaxo::zorq
