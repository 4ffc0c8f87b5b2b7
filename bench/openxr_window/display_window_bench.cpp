// A 3840 x 2160 panel target shown in a display window of 1920 x 1080 or of the panel's size on a
// private Xvfb, on the device's own surfaceless context (the window shows CPU copies) and on a
// device in an Xlib application's share group (drawn straight into the window through GL),
// beside the plain fragment-program copy pass of the window's size.
#include <benchmark/benchmark.h>

#include <vector>

#include <epoxy/gl.h>

#include "gl_copy_pass.hpp"
#include "glx_application.hpp"
#include "openxr_zkt/display_window.hpp"
#include "platform/gl/gl_context.hpp"
#include "virtual_display.hpp"

namespace vaxo::openxr {
namespace {

using platform::dxgi::Format;

// The window's width selects its size: 1920 x 1080 or the panel's 3840 x 2160.
constexpr std::int32_t kPanelWidth = 3840, kPanelHeight = 2160;
std::int32_t WindowHeightFor(std::int64_t width) { return width == kPanelWidth ? kPanelHeight : 1080; }
std::string DisplayFor(std::int64_t width) {
    auto& display = width == kPanelWidth ? testing::VirtualDisplay::PanelSized() : testing::VirtualDisplay::Shared();
    return display.Name();
}

struct Setup {
    std::unique_ptr<testing::GlxApplication> application;
    RefPtr<d3d::Device> device;
    std::unique_ptr<DisplayWindow> window;
    RefPtr<d3d::ShaderResourceView> panel;

    // `shareGroup`: the device works in an Xlib application's share group.
    Setup(const std::string& display, std::uint32_t panelWidth, std::uint32_t panelHeight, bool shareGroup,
          std::int32_t windowWidth = 1920) {
        if (shareGroup) {
            application = std::make_unique<testing::GlxApplication>(display);
            device = application->SharedDevice();
        } else {
            device = d3d::CreateDevice();
        }
        DisplayWindowConfig config;
        config.displayRect = {0, 0, windowWidth, WindowHeightFor(windowWidth)};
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
    // The window and its objects go before the application whose share group holds them.
    ~Setup() {
        window.reset();
        panel.reset();
        device.reset();
    }
};

// range 0: the panel's width; range 1: 1 for a device in an Xlib application's share group.
void BM_DrawPanelIntoWindow(benchmark::State& state) {
    const std::string display = testing::VirtualDisplay::Shared().Name();
    if (display.empty()) return state.SkipWithError("Xvfb is not available");
    Setup setup(display, std::uint32_t(state.range(0)), 2160, state.range(1) == 1);
    for (auto _ : state) {
        setup.window->ClearBackBuffer();
        setup.window->DrawToWindow(setup.panel.get(), 0, false, DrawMode::Fit, RowMatrix::Identity());
    }
}
BENCHMARK(BM_DrawPanelIntoWindow)->ArgsProduct({{3840, 1080}, {0, 1}})->Unit(benchmark::kMillisecond);

// range 0 as range 1 above. The share group's present is finished by the swap.
void BM_PresentWindow(benchmark::State& state) {
    const std::string display = testing::VirtualDisplay::Shared().Name();
    if (display.empty()) return state.SkipWithError("Xvfb is not available");
    Setup setup(display, 64, 64, state.range(0) == 1);
    if (setup.window->PresentsThroughGl() != (state.range(0) == 1)) return state.SkipWithError("unexpected present path");
    for (auto _ : state) setup.window->Present();
}
BENCHMARK(BM_PresentWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the display window adds to a frame at the panel's size: clear, draw, present.
// range 0 as range 1 above; range 1: the window's width.
void BM_DrawAndPresentPanel(benchmark::State& state) {
    const std::string display = DisplayFor(state.range(1));
    if (display.empty()) return state.SkipWithError("Xvfb is not available");
    Setup setup(display, kPanelWidth, kPanelHeight, state.range(0) == 1, std::int32_t(state.range(1)));
    for (auto _ : state) {
        setup.window->ClearBackBuffer();
        setup.window->DrawToWindow(setup.panel.get(), 0, false, DrawMode::Fit, RowMatrix::Identity());
        setup.window->Present();
    }
}
BENCHMARK(BM_DrawAndPresentPanel)->ArgsProduct({{0, 1}, {1920, kPanelWidth}})->Unit(benchmark::kMillisecond);

// The present's baseline: a plain GLX window of the window's size (range 0: its width), cleared
// and swapped, with nothing of ours in between.
void BM_BareGlxClearAndSwap(benchmark::State& state) {
    const std::string display = DisplayFor(state.range(0));
    if (display.empty()) return state.SkipWithError("Xvfb is not available");
    platform::window::WindowCreateInfo info;
    info.displayName = display;
    info.title = "bare GLX window";
    info.width = std::int32_t(state.range(0));
    info.height = WindowHeightFor(state.range(0));
    info.openGl = true;
    const auto window = platform::window::NativeWindow::Create(info);
    const auto context = platform::window::GlxWindowContext::Create(*window);
    glViewport(0, 0, info.width, info.height);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        context->SwapBuffers(0);
    }
}
BENCHMARK(BM_BareGlxClearAndSwap)->Arg(1920)->Arg(kPanelWidth)->Unit(benchmark::kMillisecond);

// The baseline: a full-screen fragment-program copy of the window's size (range 0: its width), finished.
void BM_BareGlCopyPass(benchmark::State& state) {
    auto context = platform::gl::GlContext::CreateSurfaceless();
    bench::GlCopyPass pass(std::int32_t(state.range(0)), WindowHeightFor(state.range(0)));
    for (auto _ : state) {
        pass.Run();
        glFinish();
    }
}
BENCHMARK(BM_BareGlCopyPass)->Arg(1920)->Arg(kPanelWidth)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vaxo::openxr
