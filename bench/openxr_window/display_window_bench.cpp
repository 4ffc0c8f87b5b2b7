// A 3840 x 2160 panel target shown in a 1920 x 1080 display window on a private Xvfb.
#include <benchmark/benchmark.h>

#include <vector>

#include "openxr_zkt/display_window.hpp"
#include "virtual_display.hpp"

namespace vaxo::openxr {
namespace {

using platform::dxgi::Format;

struct Setup {
    RefPtr<d3d::Device> device = d3d::CreateDevice();
    std::unique_ptr<DisplayWindow> window;
    RefPtr<d3d::ShaderResourceView> panel;

    explicit Setup(const std::string& display, std::uint32_t panelWidth, std::uint32_t panelHeight) {
        DisplayWindowConfig config;
        config.displayRect = {0, 0, 1920, 1080};
        config.displayName = display;
        config.readyPollInterval = std::chrono::milliseconds(5);
        window = std::make_unique<DisplayWindow>(config, DisplayWindowHooks{});
        window->StartForSwapchain(device.get());
        window->CreateGammaBuffers(device.get());
        window->CreateFlipBuffer(device.get(), false);
        std::vector<std::uint8_t> texels(std::size_t(panelWidth) * panelHeight * 4, 0x80);
        d3d::Texture2DDesc desc;
        desc.width = panelWidth;
        desc.height = panelHeight;
        desc.format = Format::R8G8B8A8Unorm;
        desc.bindFlags = d3d::kBindShaderResource;
        d3d::SubresourceData data{texels.data(), panelWidth * 4};
        RefPtr<d3d::Texture2D> texture;
        device->CreateTexture2D(desc, &data, texture);
        device->CreateShaderResourceView(texture.get(), nullptr, panel);
    }
};

void BM_DrawPanelIntoWindow(benchmark::State& state) {
    const std::string display = testing::VirtualDisplay::Shared().Name();
    if (display.empty()) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    Setup setup(display, std::uint32_t(state.range(0)), 2160);
    for (auto _ : state) {
        setup.window->ClearBackBuffer();
        setup.window->DrawToWindow(setup.panel.get(), 0, false, DrawMode::Fit, RowMatrix::Identity());
    }
}
BENCHMARK(BM_DrawPanelIntoWindow)->Arg(3840)->Arg(1080)->Unit(benchmark::kMillisecond);

void BM_PresentWindow(benchmark::State& state) {
    const std::string display = testing::VirtualDisplay::Shared().Name();
    if (display.empty()) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    Setup setup(display, 64, 64);
    for (auto _ : state) setup.window->Present();
}
BENCHMARK(BM_PresentWindow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vaxo::openxr
