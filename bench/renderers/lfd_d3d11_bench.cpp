// One Direct3D 11 light-field frame (its passes are HLSL run on the device's GL context), up to
// the application reading the target back, which waits for the GL work; plan A alone (level 0)
// and the whole corrected chain (level 4).
#include <benchmark/benchmark.h>

#include <utility>

#include "compositor/xgl_builders.hpp"
#include "frame_sizes.hpp"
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
    RefPtr<d3d::Texture2D> texture;
    device.CreateTexture2D(desc, nullptr, texture);
    for (std::size_t i = 0; i < texture->Bytes().size(); ++i) texture->Bytes()[i] = std::byte(i * 7 % 251);
    return texture;
}

void BM_LfdD3d11Frame(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    auto device = d3d::CreateDevice();
    auto sideBySide = Texture(*device, 2 * width, height);
    auto target = Texture(*device, width, height);
    xr_compositor_if::XglRendererParameters param;
    param.drawSettings = xgl::DefaultXglDrawSettings();
    param.drawSettings.width = width;
    param.drawSettings.height = height;
    lfd_renderer_d3d11::LfdRendererD3d11 renderer(
        {device.get(), sideBySide.get(), nullptr, nullptr, target.get(), 0, 0, 0}, param);
    renderer.SetCrosstalkCompensationParams(static_cast<std::int32_t>(state.range(2)));
    renderer.EnableStereo();
    // The first frame links the GL programs; frames after it only draw.
    renderer.SetXgl(param.constants);
    renderer.Draw();
    for (auto _ : state) {
        renderer.SetXgl(param.constants);
        renderer.Draw();
        benchmark::DoNotOptimize(std::as_const(*target).Bytes().data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_LfdD3d11Frame)->Apply(vaxo::bench::LightFieldFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
