/*
 * Checks the Garnet renderers for Direct3D 11, Direct3D 12 and OpenGL against the colour that
 * GarnetExpected gives for each panel pixel. A shared list of cases supplies eye images, setup
 * block and frame settings; a test turns a case into the record of its API, builds a renderer,
 * binds the frame, draws, and reads the target back. Further tests cover what belongs to one API,
 * such as restored application state on Direct3D 11 and the magenta clear on Direct3D 12. Some
 * tests pick cases by index and so depend on the order of the list.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "others/garnet_renderers.hpp"
#include "platform/gl/gl_context.hpp"
#include "support/api_textures.hpp"
#include "support/garnet_cases.hpp"

namespace vaxo::zorq::garnet_renderer {
namespace {

using platform::RefPtr;
using renderer_testing::PatternImage;
using renderer_testing::GarnetCase;
using renderer_testing::GarnetCases;
using renderer_testing::GarnetEyeImages;
using renderer_testing::GarnetExpected;
using renderer_testing::GarnetSetup;
using renderer_testing::PixelsMatch;
constexpr int kW = renderer_testing::kGarnetPanelWidth, kH = renderer_testing::kGarnetPanelHeight;

// Cases only the Direct3D 11 submit can make: its blend flag and images from OpenGL applications.
std::vector<GarnetCase> D3d11Cases() {
    // The two extra cases are copies of entries 1 and 3 with one setting changed, so the shared
    // list must hold at least four entries, and reordering it changes what these cases cover.
    std::vector<GarnetCase> cases = GarnetCases();
    GarnetCase blend = cases[1];
    blend.name = "blend keeps the eye image's alpha";
    blend.frame.blend = 1;
    GarnetCase mirrored = cases[3];
    mirrored.name = "images of an OpenGL application are read upside down";
    mirrored.mirrored = true;
    cases.push_back(blend);
    cases.push_back(mirrored);
    return cases;
}

class GarnetD3d11Test : public ::testing::Test {
protected:
    // Draws one case with a renderer and textures of its own and returns the target's bytes.
    // Textures for both input layouts are made, but the record gets those the case asks for and
    // null for the others.
    std::vector<std::uint8_t> Draw(const GarnetCase& c) {
        const auto images = GarnetEyeImages(c);
        auto sbs = renderer_testing::D3d11Texture(*device, images.sideBySide);
        auto left = renderer_testing::D3d11Texture(*device, images.left);
        auto right = renderer_testing::D3d11Texture(*device, images.right);
        auto target = renderer_testing::D3d11Target(*device, kW, kH);
        const xr_compositor_if::D3d11OuterTextures record{
            device.get(), c.separateEyeTextures ? nullptr : sbs.get(), c.separateEyeTextures ? left.get() : nullptr,
            c.separateEyeTextures ? right.get() : nullptr, target.get(), static_cast<std::uint8_t>(c.mirrored)};
        auto renderer = CreateGarnetRendererD3d11(record, GarnetSetup(c));
        auto frame = c.frame;
        // Keeps the frame's flag in step with the record, where the inputs of the other layout are
        // null.
        frame.twoTextureInput = c.separateEyeTextures;
        renderer->Bind(frame);
        renderer->Draw();
        return renderer_testing::D3d11Bytes(*target);
    }

    // The device lives for the whole test, so its debug messages cover all cases drawn before the
    // check at the end.
    platform::RefPtr<platform::d3d11::Device> device = platform::d3d11::CreateDevice();
};

TEST_F(GarnetD3d11Test, PanelImageOfEveryCase) {
    for (const GarnetCase& c : D3d11Cases()) {
        SCOPED_TRACE(c.name);
        const auto images = GarnetEyeImages(c);
        // Draw makes the eye images again for itself, so the comparison relies on GarnetEyeImages
        // returning the same images for the same case.
        EXPECT_TRUE(PixelsMatch(Draw(c), kW, kH, [&](int x, int y) { return GarnetExpected(c, images, x, y); }));
    }
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

// Binds recognisable application state before the renderer exists, draws three frames with one
// renderer, and then looks for that state again. The slots the application left empty are checked
// as well as the ones it filled.
TEST_F(GarnetD3d11Test, LetterBoxFollowsEachFrameAndStateIsRestored) {
    namespace d3d = platform::d3d11;
    RefPtr<d3d::DeviceContext> context;
    device->GetImmediateContext(context);
    // The odd width of 3 cannot be confused with the panel's viewport when it is read back below.
    const d3d::Viewport appViewport{1, 2, 3, 4, 0, 1};
    context->RSSetViewports(1, &appViewport);
    auto appTarget = renderer_testing::D3d11Target(*device, 4, 4);
    RefPtr<d3d::RenderTargetView> appTargetView;
    ASSERT_EQ(device->CreateRenderTargetView(appTarget.get(), nullptr, appTargetView), platform::dxgi::kOk);
    d3d::RenderTargetView* appTargets[] = {appTargetView.get()};
    context->OMSetRenderTargets(1, appTargets, nullptr);
    RefPtr<d3d::Buffer> appConstants;
    ASSERT_EQ(device->CreateBuffer({256, d3d::Usage::Default, d3d::kBindConstantBuffer}, nullptr, appConstants),
              platform::dxgi::kOk);
    d3d::Buffer* appBuffers[] = {appConstants.get()};
    // The same buffer goes to pixel slot 1 and vertex slot 0, while pixel slot 0 stays empty. The
    // checks below can then tell a restored slot from one that was cleared or left with the
    // renderer's buffer.
    context->PSSetConstantBuffers(1, 1, appBuffers);
    context->VSSetConstantBuffers(0, 1, appBuffers);

    GarnetCase c = GarnetCases()[6];  // a wide eye image, letter box off
    const auto images = GarnetEyeImages(c);
    auto sbs = renderer_testing::D3d11Texture(*device, images.sideBySide);
    // A target that is never sampled needs no shader-resource binding.
    auto target = renderer_testing::D3d11Texture(*device, renderer_testing::Blank(kW, kH),
                                                 platform::d3d11::kBindRenderTarget);
    auto renderer = CreateGarnetRendererD3d11({device.get(), sbs.get(), nullptr, nullptr, target.get(), 0},
                                              GarnetSetup(c));
    // Going from off to on and back with one renderer shows that Bind takes the value anew for
    // each frame: a value fixed at construction fails the second frame, and one that sticks fails
    // the third.
    for (std::uint8_t letterBox : {0, 1, 0}) {
        SCOPED_TRACE(int(letterBox));
        // The case itself is changed, not a copy of its frame, because GarnetExpected reads the
        // case and must follow the same setting.
        c.frame.letterBoxEnabled = letterBox;
        renderer->Bind(c.frame);
        renderer->Draw();
        EXPECT_TRUE(PixelsMatch(renderer_testing::D3d11Bytes(*target), kW, kH,
                                [&](int x, int y) { return GarnetExpected(c, images, x, y); }));
    }
    // This has to be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(context->ViewportBound());
    EXPECT_EQ(context->ViewportBound()->width, 3.0f);
    // The application bound no resource here, so the eye image sampled by the pass must have been
    // unbound.
    EXPECT_EQ(context->PixelResourceBound(0), nullptr);
    RefPtr<d3d::RenderTargetView> boundTarget;
    context->OMGetRenderTargets(1, &boundTarget, nullptr);
    EXPECT_EQ(boundTarget.get(), appTargetView.get());
    std::array<RefPtr<d3d::Buffer>, 2> pixelConstants;
    context->PSGetConstantBuffers(0, 2, pixelConstants.data());
    EXPECT_EQ(pixelConstants[0].get(), nullptr);
    EXPECT_EQ(pixelConstants[1].get(), appConstants.get());
    RefPtr<d3d::Buffer> vertexConstants;
    context->VSGetConstantBuffers(0, 1, &vertexConstants);
    EXPECT_EQ(vertexConstants.get(), appConstants.get());
    RefPtr<d3d::PixelShader> pixelShader;
    context->PSGetShader(pixelShader);
    // No pixel shader was set before the frames, so restoring the state means going back to none.
    EXPECT_EQ(pixelShader.get(), nullptr);
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(GarnetD3d11Test, ColourSetupIsCopiedAtConstruction) {
    GarnetCase c = GarnetCases()[0];
    const auto images = GarnetEyeImages(c);
    auto sbs = renderer_testing::D3d11Texture(*device, images.sideBySide);
    auto target = renderer_testing::D3d11Target(*device, kW, kH);
    auto setup = GarnetSetup(c);
    auto renderer = CreateGarnetRendererD3d11({device.get(), sbs.get(), nullptr, nullptr, target.get(), 0}, setup);
    // The expected picture comes from the unchanged case, so a renderer that still looked at this
    // block when drawing would give the wrong colours.
    renderer_testing::ColourCases()[2].change(setup);  // too late for this renderer
    renderer->Bind(c.frame);
    renderer->Draw();
    EXPECT_TRUE(PixelsMatch(renderer_testing::D3d11Bytes(*target), kW, kH,
                            [&](int x, int y) { return GarnetExpected(c, images, x, y); }));
}

class GarnetD3d12Test : public ::testing::Test {
protected:
    GarnetD3d12Test() { device->CreateCommandQueue(queue); }

    platform::RefPtr<platform::d3d12::Device> device = platform::d3d12::CreateDevice();
    platform::RefPtr<platform::d3d12::CommandQueue> queue;
};

TEST_F(GarnetD3d12Test, PanelImageOfEverySideBySideCase) {
    namespace d3d = platform::d3d12;
    for (const GarnetCase& c : GarnetCases()) {
        if (c.separateEyeTextures) continue;  // this submit always passes one side-by-side image
        SCOPED_TRACE(c.name);
        const auto images = GarnetEyeImages(c);
        auto sbs = renderer_testing::D3d12Texture(*device, images.sideBySide);
        auto target = renderer_testing::D3d12Target(*device, kW, kH);
        auto renderer = CreateGarnetRendererD3d12({sbs.get(), 0, target.get(), 0, kW, kH, queue.get(), 0, 0},
                                                  GarnetSetup(c));
        auto frame = c.frame;
        // The record has a single image and the flag claims two, so the frame comes out right only
        // if the flag has no effect.
        frame.twoTextureInput = 1;  // not read by this renderer
        renderer->Bind(frame);
        renderer->Render();
        renderer->Render();  // frames repeat on the same recorded objects
        EXPECT_TRUE(PixelsMatch(renderer_testing::D3d12Bytes(*target), kW, kH,
                                [&](int x, int y) { return GarnetExpected(c, images, x, y); }));
        // The states are checked after two renders, so the second frame started from the common
        // state as well.
        EXPECT_EQ(target->State(), d3d::kStateCommon);
        EXPECT_EQ(sbs->State(), d3d::kStateCommon);
    }
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(GarnetD3d12Test, TargetIsClearedToMagentaBeforeEachFrame) {
    // The pass covers the render area of the record, here the target's left half.
    auto sbs = renderer_testing::D3d12Texture(*device, PatternImage(kW, kH, 1));
    // The target starts with a pattern, so magenta found outside the render area can only come
    // from the clear.
    auto target = renderer_testing::D3d12Texture(*device, PatternImage(kW, kH, 2), platform::d3d12::kAllowRenderTarget);
    auto renderer = CreateGarnetRendererD3d12({sbs.get(), 0, target.get(), 0, kW / 2, kH, queue.get(), 0, 0},
                                              GarnetSetup(GarnetCases()[0]));
    renderer->Bind(GarnetCases()[0].frame);
    renderer->Render();
    const auto pixels = renderer_testing::D3d12Bytes(*target);
    // The loop covers the right half alone, because the left half holds the drawn panel image.
    for (int y = 0; y < kH; ++y)
        for (int x = kW / 2; x < kW; ++x) {
            // Rows are packed at four bytes per texel: the first texel checked, (kW / 2, 0),
            // begins at byte 2 * kW.
            const std::uint8_t* p = &pixels[4u * (y * kW + x)];
            // An ASSERT ends the test at the first wrong texel instead of reporting one failure
            // per texel. The parentheses keep the commas inside the arrays from splitting the
            // macro's arguments.
            ASSERT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{255, 0, 255, 255}))
                << "texel (" << x << ", " << y << ")";
        }
}

TEST_F(GarnetD3d12Test, MissingApplicationObjectIsRefused) {
    auto target = renderer_testing::D3d12Target(*device, kW, kH);
    // A blank image is enough, as the renderer must be refused before anything is drawn.
    auto sbs = renderer_testing::D3d12Texture(*device, renderer_testing::Blank(kW, kH));
    const xr_compositor_if::D3d12OuterTextures noQueue{sbs.get(), 0, target.get(), 0, kW, kH, nullptr, 0, 0};
    const xr_compositor_if::D3d12OuterTextures noTexture{nullptr, 0, target.get(), 0, kW, kH, queue.get(), 0, 0};
    // Each record lacks exactly one object, so neither refusal can be caused by the other's
    // missing pointer.
    for (const auto& record : {noQueue, noTexture}) {
        try {
            CreateGarnetRendererD3d12(record, GarnetSetup(GarnetCases()[0]));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error");
        }
    }
}

class GarnetOpenglTest : public ::testing::Test {
protected:
    // Declared before textures_ so that the context is there first and goes last.
    std::unique_ptr<platform::gl::GlContext> context_ = platform::gl::GlContext::CreateSurfaceless(4, 5);
    renderer_testing::GlTextures textures_;
};

TEST_F(GarnetOpenglTest, PanelImageOfSingleAndMultiPassCases) {
    for (const GarnetCase& c : GarnetCases()) {
        SCOPED_TRACE(c.name);
        const auto images = GarnetEyeImages(c);
        const GLuint target = textures_.Target(kW, kH);
        // The inputs a case does not use are 0, which OpenGL never hands out as the name of a
        // texture.
        const xr_compositor_if::OpenglOuterTextures record =
            c.separateEyeTextures
                ? xr_compositor_if::OpenglOuterTextures{0, textures_.Texture(images.left),
                                                        textures_.Texture(images.right), target, 0}
                : xr_compositor_if::OpenglOuterTextures{textures_.Texture(images.sideBySide), 0, 0, target, 0};
        auto renderer = CreateGarnetRendererOpengl(record, GarnetSetup(c));
        auto frame = c.frame;
        frame.twoTextureInput = c.separateEyeTextures;
        // The flag is set in the copy while GarnetExpected gets the case as listed, so it must
        // make no difference to the picture.
        frame.blend = 1;  // Direct3D 11 only
        renderer->Bind(frame);
        renderer->Draw();
        EXPECT_TRUE(PixelsMatch(renderer_testing::GlTextures::ReadPixels(target, kW, kH), kW, kH,
                                [&](int x, int y) { return GarnetExpected(c, images, x, y); }));
    }
    // The bindings are read once after the whole list; as the test binds neither object itself,
    // anything but 0 was left by a renderer.
    GLint framebuffer = -1, pipeline = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(pipeline, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace vaxo::zorq::garnet_renderer
