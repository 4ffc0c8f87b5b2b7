// Cost of one Direct3D 11 light-field frame at 1920 x 1080 on the software pipeline, per
// crosstalk-correction level (0: plan A only; 2: colour and box-blur chain; 4: the full DR chain).
#include <benchmark/benchmark.h>

#include "lfd/lfd_renderer_d3d11.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace {

namespace d3d = vaxo::platform::d3d11;
using vaxo::platform::RefPtr;
using namespace vaxo::zorq;

constexpr int kWidth = 1920, kHeight = 1080;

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

void LfdFrame(benchmark::State& state) {
    auto device = d3d::CreateDevice();
    auto sideBySide = Texture(*device, 2 * kWidth, kHeight);
    auto target = Texture(*device, kWidth, kHeight);
    xr_compositor_if::XglRendererParameters param;
    param.drawSettings = xgl::DefaultXglDrawSettings();
    param.drawSettings.width = kWidth;
    param.drawSettings.height = kHeight;
    lfd_renderer_d3d11::LfdRendererD3d11 renderer(
        {device.get(), sideBySide.get(), nullptr, nullptr, target.get(), 0, 0, 0}, param);
    renderer.SetCrosstalkCompensationParams(static_cast<std::int32_t>(state.range(0)));
    renderer.EnableStereo();
    for (auto _ : state) {
        renderer.SetXgl(param.constants);
        renderer.Draw();
        benchmark::DoNotOptimize(target->Bytes().data());
    }
}
BENCHMARK(LfdFrame)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
