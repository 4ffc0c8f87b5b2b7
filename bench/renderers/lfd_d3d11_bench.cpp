// One Direct3D 11 light-field frame (its passes are HLSL run on the device's GL context), with
// the same separate eye images as the OpenGL frame, finished by reading one texel of the target
// back (which waits for the GL work, as glFinish does there); plan A alone (level 0) and the
// whole corrected chain (level 4).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "compositor/xgl_builders.hpp"
#include "d3d11_frame_wait.hpp"
#include "frame_sizes.hpp"
#include "lens_constants.hpp"
#include "process_cpu.hpp"
#include "lfd/lfd_renderer_d3d11.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace {

namespace d3d = vaxo::platform::d3d11;
using vaxo::platform::RefPtr;
using namespace vaxo::zorq;

RefPtr<d3d::Texture2D> Texture(d3d::Device& device, int width, int height) {
    d3d::Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = vaxo::platform::dxgi::Format::R8G8B8A8Unorm;
    desc.bindFlags = d3d::kBindShaderResource | d3d::kBindRenderTarget;
    std::vector<std::byte> texels(std::size_t(4) * width * height);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::byte(i * 7 + i / 4096);
    const d3d::SubresourceData data{texels.data(), std::uint32_t(4 * width), 0};
    RefPtr<d3d::Texture2D> texture;
    device.CreateTexture2D(desc, &data, texture);
    return texture;
}

void BM_LfdD3d11Frame(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    auto device = d3d::CreateDevice();
    vaxo::bench::D3d11FrameWait frameWait(*device);
    auto left = Texture(*device, width, height), right = Texture(*device, width, height);
    auto target = Texture(*device, width, height);
    xr_compositor_if::XglRendererParameters param;
    param.drawSettings = xgl::DefaultXglDrawSettings();
    param.drawSettings.width = width;
    param.drawSettings.height = height;
    param.constants = vaxo::bench::LensConstants(width);
    lfd_renderer_d3d11::LfdRendererD3d11 renderer({device.get(), nullptr, left.get(), right.get(), target.get(), 0, 1, 0},
                                                  param);
    renderer.SetCrosstalkCompensationParams(static_cast<std::int32_t>(state.range(2)));
    renderer.EnableStereo();
    // The first frame links the GL programs; frames after it only draw.
    renderer.SetXgl(param.constants);
    renderer.Draw();
    frameWait.Wait(*target);
    const auto cpu = vaxo::bench::ProcessCpuStart();
    for (auto _ : state) {
        renderer.SetXgl(param.constants);
        renderer.Draw();
        frameWait.Wait(*target);
    }
    vaxo::bench::ReportProcessCpu(state, cpu);
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_LfdD3d11Frame)->Apply(vaxo::bench::LightFieldFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// Building the renderer: its lookup tables and every texture of the corrected chain.
void BM_LfdD3d11Construction(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    auto device = d3d::CreateDevice();
    auto left = Texture(*device, width, height), right = Texture(*device, width, height);
    auto target = Texture(*device, width, height);
    xr_compositor_if::XglRendererParameters param;
    param.drawSettings = xgl::DefaultXglDrawSettings();
    param.drawSettings.width = width;
    param.drawSettings.height = height;
    for (auto _ : state) {
        lfd_renderer_d3d11::LfdRendererD3d11 renderer(
            {device.get(), nullptr, left.get(), right.get(), target.get(), 0, 1, 0}, param);
        benchmark::DoNotOptimize(&renderer);
    }
}
BENCHMARK(BM_LfdD3d11Construction)->Apply(vaxo::bench::PanelSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
