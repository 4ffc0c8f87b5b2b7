/*
 * Draws small pattern images through the Direct3D 11 deviceless renderer and compares the target's
 * bytes with values computed on the CPU. The fixture creates a device for each test and draws
 * through one helper, which creates, binds and draws a renderer in that order. The tests cover
 * both input forms, the size of the pass, refused textures and the application state left on the
 * context.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "others/deviceless_renderers.hpp"
#include "platform/d3d11/d3d11.hpp"
#include "support/api_textures.hpp"
#include "support/rendering_cases.hpp"

namespace vaxo::zorq::deviceless_renderer {
namespace {

namespace d3d = platform::d3d11;
using platform::RefPtr;
using renderer_testing::Image;
using renderer_testing::PatternImage;
using renderer_testing::PixelsMatch;
using renderer_testing::Rgba8;

constexpr int kW = 16, kH = 8;

// The eye images are 8 x 8 each, so side by side they fill the 16 x 8 target exactly.
class DevicelessD3d11Test : public ::testing::Test {
protected:
    RefPtr<d3d::Texture2D> Texture(const Image& image, std::uint32_t bind = d3d::kBindShaderResource) {
        return renderer_testing::D3d11Texture(*device, image, bind);
    }
    RefPtr<d3d::Texture2D> Target() { return renderer_testing::D3d11Target(*device, kW, kH); }
    static std::vector<std::uint8_t> Bytes(const d3d::Texture2D& texture) { return renderer_testing::D3d11Bytes(texture); }
    // The renderer lives only for this call, so state checked afterwards is what remains once it
    // has been destroyed.
    void Draw(const xr_compositor_if::D3d11OuterTextures& textures, const ConstantBufferParam& setup,
              std::uint8_t twoTextures) {
        auto renderer = CreateDevicelessRendererD3d11(textures, setup);
        renderer->Bind({twoTextures, 0});
        renderer->Draw();
    }

    RefPtr<d3d::Device> device = d3d::CreateDevice();
    const Image sideBySide = PatternImage(kW, kH, 1);
    const Image left = PatternImage(kW / 2, kH, 2);
    const Image right = PatternImage(kW / 2, kH, 3);
};

TEST_F(DevicelessD3d11Test, OneAndTwoTextureInputThroughEachColourSetting) {
    auto sbs = Texture(sideBySide), l = Texture(left), r = Texture(right);
    for (const auto& colourCase : renderer_testing::ColourCases()) {
        SCOPED_TRACE(colourCase.name);
        // Each case starts from a fresh block, so that one colour change does not carry over into
        // the next case.
        auto setup = renderer_testing::StartBlock(kW, kH);
        colourCase.change(setup);

        auto target = Target();
        Draw({device.get(), sbs.get(), nullptr, nullptr, target.get(), 0}, setup, 0);
        EXPECT_TRUE(PixelsMatch(Bytes(*target), kW, kH, [&](int x, int y) {
            return renderer_testing::Expected(colourCase, sideBySide.At(x, y));
        }));

        auto twoTarget = Target();
        Draw({device.get(), nullptr, l.get(), r.get(), twoTarget.get(), 0}, setup, 1);
        EXPECT_TRUE(PixelsMatch(Bytes(*twoTarget), kW, kH, [&](int x, int y) {
            // The left half shows the left image and the right half the right one: target column
            // 10 reads column 2 of the right image.
            const Rgba8 in = x < kW / 2 ? left.At(x, y) : right.At(x - kW / 2, y);
            return renderer_testing::Expected(colourCase, in);
        }));
    }
    // The message after the check is evaluated only on failure, so the first entry is not read
    // from an empty list.
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(DevicelessD3d11Test, SeparateViewsFlagWithoutEyeTexturesReadsBlack) {
    // Left and right views are bound as null when only the side-by-side image is given.
    auto sbs = Texture(sideBySide);
    auto target = Target();
    // The final 1 asks for separate views although both eye pointers are null. Direct3D 11 returns
    // zero from an unbound view, so alpha is expected to be 0 as well.
    Draw({device.get(), sbs.get(), nullptr, nullptr, target.get(), 0}, renderer_testing::StartBlock(kW, kH), 1);
    EXPECT_TRUE(PixelsMatch(Bytes(*target), kW, kH, [](int, int) { return Rgba8{0, 0, 0, 0}; }));
}

TEST_F(DevicelessD3d11Test, PassCoversTheSetupSizeNotTheTarget) {
    // A block twice the target's size stretches the image over a quad of which the target
    // holds the top-left quarter.
    auto sbs = Texture(sideBySide);
    auto target = Target();
    Draw({device.get(), sbs.get(), nullptr, nullptr, target.get(), 0}, renderer_testing::StartBlock(2 * kW, 2 * kH),
         0);
    // With the block at 32 x 16, each image pixel covers 2 x 2 target pixels, so the last target
    // pixel (15, 7) shows image pixel (7, 3).
    EXPECT_TRUE(PixelsMatch(Bytes(*target), kW, kH, [&](int x, int y) { return sideBySide.At(x / 2, y / 2); }));
}

TEST_F(DevicelessD3d11Test, EyeImageWithoutShaderResourceBindingIsRefused) {
    struct Case {
        const char* name;
        int without;  // 0 side-by-side, 1 left, 2 right
    };
    // Each round takes the shader resource binding from one image and leaves the other two valid,
    // so the exception can be traced to that image.
    for (const Case& c : {Case{"side by side", 0}, Case{"left", 1}, Case{"right", 2}}) {
        SCOPED_TRACE(c.name);
        auto sbs = Texture(sideBySide, c.without == 0 ? d3d::kBindRenderTarget : d3d::kBindShaderResource);
        auto l = Texture(left, c.without == 1 ? d3d::kBindRenderTarget : d3d::kBindShaderResource);
        auto r = Texture(right, c.without == 2 ? d3d::kBindRenderTarget : d3d::kBindShaderResource);
        auto target = Target();
        try {
            CreateDevicelessRendererD3d11({device.get(), sbs.get(), l.get(), r.get(), target.get(), 0},
                                          renderer_testing::StartBlock(kW, kH));
            // Reached only when creation succeeds, which would otherwise let the test pass without
            // checking anything.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Texture settings must have D3D11_BIND_SHADER_RESOURCE.");
        }
    }
    // A target that cannot be rendered to fails in the view creation.
    auto sbs = Texture(sideBySide);
    // The helper's default binding is shader resource only, so this texture has no render target
    // binding.
    auto target = Texture(renderer_testing::Blank(kW, kH));
    EXPECT_THROW(CreateDevicelessRendererD3d11({device.get(), sbs.get(), nullptr, nullptr, target.get(), 0},
                                               renderer_testing::StartBlock(kW, kH)),
                 std::exception);
}

// Sets a viewport, a rasterizer state and a pixel shader resource as an application would, draws a
// frame, and expects to find them again on the immediate context.
TEST_F(DevicelessD3d11Test, ApplicationStateIsRestoredAfterTheFrame) {
    RefPtr<d3d::DeviceContext> context;
    device->GetImmediateContext(context);
    auto appImage = Texture(PatternImage(4, 4, 9));
    RefPtr<d3d::ShaderResourceView> appView;
    ASSERT_EQ(device->CreateShaderResourceView(appImage.get(), nullptr, appView), platform::dxgi::kOk);
    RefPtr<d3d::RasterizerState> appRasterizer;
    ASSERT_EQ(device->CreateRasterizerState({}, appRasterizer), platform::dxgi::kOk);
    // The values all differ, so a restored viewport with swapped fields would fail: the top is 2
    // and the height 4.
    const d3d::Viewport appViewport{1, 2, 3, 4, 0, 1};
    context->RSSetViewports(1, &appViewport);
    context->RSSetState(appRasterizer.get());
    d3d::ShaderResourceView* views[] = {appView.get()};
    context->PSSetShaderResources(0, 1, views);

    auto sbs = Texture(sideBySide);
    auto target = Target();
    Draw({device.get(), sbs.get(), nullptr, nullptr, target.get(), 0}, renderer_testing::StartBlock(kW, kH), 0);

    ASSERT_TRUE(context->ViewportBound());
    EXPECT_EQ(context->ViewportBound()->topLeftY, 2.0f);
    EXPECT_EQ(context->ViewportBound()->height, 4.0f);
    EXPECT_EQ(context->RasterizerStateBound(), appRasterizer.get());
    EXPECT_EQ(context->PixelResourceBound(0), appView.get());
    // The test bound nothing to slot 1 and set no topology, so both must be back at their unset
    // values, not left as the renderer used them.
    EXPECT_EQ(context->PixelResourceBound(1), nullptr);
    EXPECT_EQ(context->TopologyBound(), d3d::PrimitiveTopology::Undefined);
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

}  // namespace
}  // namespace vaxo::zorq::deviceless_renderer
