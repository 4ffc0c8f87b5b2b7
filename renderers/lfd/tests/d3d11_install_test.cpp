/*
 * Checks that installing the light-field renderers adds a working Direct3D 11 factory without
 * disturbing other entries of the process-wide compositor environment. The test plants a store and
 * a marker factory, installs, reads the environment back and then draws one frame with the
 * installed factory.
 */
#include <gtest/gtest.h>

#include "compositor/compositor_environment.hpp"
#include "d3d11_frame_support.hpp"
#include "lfd/install_lfd_renderers.hpp"

namespace vaxo::zorq::lfd_testing {
namespace {

// Does nothing on load or save; the test compares just the pointer to it.
class NoStore final : public xr_compositor_if::CrosstalkSettingsStore {
public:
    void Load(xr_compositor_if::CrosstalkCorrectionParam&) override {}
    void Save(const xr_compositor_if::CrosstalkCorrectionParam&) override {}
};

TEST(InstallLfdRenderers, InstallsTheDirect3d11FactoryAndKeepsWhatOthersInstalled) {
    auto environment = xr_compositor_if::InstalledCompositorEnvironment();
    const auto store = std::make_shared<NoStore>();
    environment.crosstalkStore = store;
    bool othersKept = false;
    environment.renderers.garnet.createD3d11 = [&](const xr_compositor_if::D3d11OuterTextures&,
                                                   const xr_compositor_if::ConstantBufferParam&) {
        othersKept = true;
        return std::unique_ptr<xr_compositor_if::GarnetRendererD3d11>();
    };
    // Emptied first, so a factory found later must have come from InstallLfdRenderers.
    environment.renderers.lfd = {};
    xr_compositor_if::InstallCompositorEnvironment(environment);

    renderers::InstallLfdRenderers();
    const auto installed = xr_compositor_if::InstalledCompositorEnvironment();
    EXPECT_EQ(installed.crosstalkStore, store);
    ASSERT_TRUE(installed.renderers.garnet.createD3d11);
    // Called for its side effect: the flag proves that this is still the lambda planted above.
    installed.renderers.garnet.createD3d11({}, {});
    EXPECT_TRUE(othersKept);
    ASSERT_TRUE(installed.renderers.lfd.createD3d11);

    // The installed factory makes a working renderer.
    auto device = d3d::CreateDevice();
    const std::uint32_t bind = d3d::kBindShaderResource | d3d::kBindRenderTarget;
    auto sideBySide = MakeTexture(*device, 2 * kPanelWidth, kPanelHeight, bind);
    auto target = MakeTexture(*device, kPanelWidth, kPanelHeight, bind);
    // One colour in both halves makes the expected pixel the same whichever eye a subpixel shows.
    Fill(*sideBySide, [](int, int) { return Rgba{9, 99, 199, 255}; });
    auto renderer = installed.renderers.lfd.createD3d11(
        {device.get(), sideBySide.get(), nullptr, nullptr, target.get(), 0, 0, 0}, PanelParameters());
    ASSERT_TRUE(renderer);
    renderer->SetCrosstalkCompensationParams(0);
    renderer->EnableStereo();
    renderer->Draw();
    const Rgba pixel = ReadPixel(*target, 5, 5);
    EXPECT_NEAR(pixel.g, 99, 1);

    // The planted lambda refers to a local flag, so the environment is replaced before that flag
    // goes away.
    xr_compositor_if::InstallCompositorEnvironment({});
}

}  // namespace
}  // namespace vaxo::zorq::lfd_testing
