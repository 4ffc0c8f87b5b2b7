/*
 * Sends frames through the compositors of three products, Garnet ("MORV-A2"), Wren ("MORV-B1") and
 * the deviceless one, and compares the target with the eye image or with a reference frame. The
 * fixture starts a compositor from the installed environment, its own clock and a stub display
 * specification. The images have two equal halves, so the expected pixel does not depend on which
 * eye a subpixel takes. Other tests check what installation adds and keeps, that OpenGL submits
 * leave the application's state alone, and that wide formats give the same frame as 8 bits.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "compositor/compositor_environment.hpp"
#include "compositor/xr_compositor_if.hpp"
#include "middleware/records/display_spec.hpp"
#include "others/install_renderers.hpp"
#include "platform/gl/gl_context.hpp"
#include "support/api_textures.hpp"
#include "support/compositor_fixture.hpp"
#include "support/gl_application_state.hpp"
#include "support/wide_formats.hpp"

namespace vaxo::zorq::renderers {
namespace {

using renderer_testing::Image;
using renderer_testing::PatternImage;
using renderer_testing::PixelsMatch;
using xr_compositor_if::XrCompositorIF;

// Each texel of the eye images fills 10 x 10 panel pixels: the Garnet panel is 3840 x 2160 with
// one eye per half, the Wren output area 1080 x 2160. The targets hold the top-left corner.
constexpr int kScale = 10;
// The size of one eye image and of the target; a side-by-side image is twice eyeWidth across.
struct Sizes {
    int eyeWidth, eyeHeight, targetWidth, targetHeight;
};
// Half of the 3840 pixel panel is 1920 pixels, or 192 texels at ten pixels each, and 2160 rows
// give 216. The target reaches as far as texel (19, 21).
constexpr Sizes kGarnet{192, 216, 192, 216};
// The output area of 1080 x 2160 gives 108 x 216 texels per eye, and the 120 x 240 target reaches
// as far as texel (11, 23).
constexpr Sizes kWren{108, 216, 120, 240};

// A side-by-side image whose halves are the same picture weaves into that picture whatever
// the lens phase of each subpixel.
Image TwinImage(int width, int height, int seed) {
    // Each eye row is copied twice into a row of double length. With width 4, the second half of
    // row 1 starts at texel 2 * 4 * 1 + 4 = 12, which is byte 48.
    const Image eye = PatternImage(width, height, seed);
    Image twin = renderer_testing::Blank(2 * width, height);
    for (int y = 0; y < height; ++y)
        for (int half = 0; half < 2; ++half)
            std::copy_n(&eye.bytes[4u * width * y], 4u * width, &twin.bytes[4u * (2 * width * y + half * width)]);
    return twin;
}

// Takes the first half of every row. For a twin image that is the complete eye picture: with a
// width of 384, 768 bytes are kept of each 1536.
Image LeftHalf(const Image& twin) {
    const int width = twin.width / 2;
    Image eye = renderer_testing::Blank(width, twin.height);
    for (int y = 0; y < twin.height; ++y)
        std::copy_n(&twin.bytes[4u * twin.width * y], 4u * width, &eye.bytes[4u * width * y]);
    return eye;
}

class FrameTest : public ::testing::Test {
protected:
    // The order matters: the renderers are installed before the environment is copied, and the
    // specification is published before the compositor is given access to the graph. The
    // compositor is created with a pointer to the fixture's clock, so it must not outlive the
    // fixture.
    std::unique_ptr<XrCompositorIF> StartedCompositor(const char* productId) {
        InstallOtherRenderers();
        auto environment = xr_compositor_if::InstalledCompositorEnvironment();
        environment.clock = &clock;
        auto compositor = xr_compositor_if::CreateXrCompositor("", productId, 0, environment);
        graph.Publish(display_spec::kStubDisplaySpec);
        compositor->LoadConstantBuffer(graph.Access());
        return compositor;
    }
    // Calls submit once per seed and expects it to return the target's pixels, packed at four
    // bytes each. The caller's compositor stays the same from one seed to the next, so a frame
    // that still shows the previous texture fails the comparison.
    template <class Submit>
    void ExpectEachFrameShows(const Sizes& sizes, std::initializer_list<int> seeds, const Submit& submit) {
        for (int seed : seeds) {
            const Image image = TwinImage(sizes.eyeWidth, sizes.eyeHeight, seed);
            EXPECT_TRUE(PixelsMatch(submit(image), sizes.targetWidth, sizes.targetHeight, [&](int x, int y) {
                // Target pixel (115, 42) shows texel (11, 4). As the halves are equal, coordinates
                // in the left half are enough for either eye.
                auto texel = image.At(x / kScale, y / kScale);
                // The frame comes out opaque whatever alpha the eye image has.
                texel[3] = 255;
                return texel;
            }));
        }
    }

    testing::FakeGraph graph;
    testing::JumpingClock clock;
    testing::FramePoses frame;
};

TEST_F(FrameTest, InstallingKeepsWhatOthersInstalledAndAddsGarnetAndWren) {
    auto environment = xr_compositor_if::InstalledCompositorEnvironment();
    // All renderer slots are emptied first, so the ones found filled below were filled by this
    // installation.
    environment.renderers = {};
    environment.clock = &clock;
    xr_compositor_if::InstallCompositorEnvironment(environment);
    InstallOtherRenderers();
    const auto installed = xr_compositor_if::InstalledCompositorEnvironment();
    EXPECT_EQ(installed.clock, &clock);
    EXPECT_TRUE(installed.renderers.garnet.createD3d11 && installed.renderers.garnet.createD3d12 &&
                installed.renderers.garnet.createOpengl);
    EXPECT_TRUE(installed.renderers.wren.createD3d11 && installed.renderers.wren.createD3d12 &&
                installed.renderers.wren.createOpengl);
    // The slot was emptied above, so finding a function here would mean that InstallOtherRenderers
    // had written to it.
    EXPECT_FALSE(installed.renderers.lfd.createD3d11);  // not this folder's
}

// Each submit with a new texture must show the new picture: the renderer was made anew or bound
// to the new texture. Wren frames come as separate eye images here, which skips the two
// full-size split passes of a side-by-side image on the software pipeline.
TEST_F(FrameTest, GarnetAndWrenDirect3d11FramesFollowNewTextures) {
    namespace d3d = platform::d3d11;
    auto device = d3d::CreateDevice();
    for (const char* product : {"MORV-A2", "MORV-B1"}) {
        SCOPED_TRACE(product);
        // The string_view compares the characters; comparing the two pointers would not do that.
        const bool wren = std::string_view(product) == "MORV-B1";
        const Sizes& sizes = wren ? kWren : kGarnet;
        auto compositor = StartedCompositor(product);
        // The callback makes a new target and new input textures on each call, while the
        // compositor is kept from one seed to the next.
        ExpectEachFrameShows(sizes, {1, 2}, [&](const Image& sideBySide) {
            auto target = renderer_testing::D3d11Target(*device, sizes.targetWidth, sizes.targetHeight);
            if (wren) {
                auto eye = renderer_testing::D3d11Texture(*device, LeftHalf(sideBySide));
                // Both eyes get the same texture, which has the effect of the two equal halves in
                // a side-by-side image.
                compositor->SubmitMultiPass_D3d11(device.get(), eye.get(), eye.get(), target.get(), frame.current,
                                                  frame.render, frame.projections, 0);
            } else {
                auto image = renderer_testing::D3d11Texture(*device, sideBySide);
                compositor->Submit_D3d11(device.get(), image.get(), target.get(), frame.current, frame.render,
                                         frame.projections, 0, 0);
            }
            return renderer_testing::D3d11Bytes(*target);
        });
    }
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(FrameTest, GarnetAndWrenOpenglFramesFollowNewTextures) {
    // Declared first so that the textures, and the compositor of each round, are destroyed while
    // the context still exists.
    auto context = platform::gl::GlContext::CreateSurfaceless(4, 5);
    renderer_testing::GlTextures textures;
    for (const char* product : {"MORV-A2", "MORV-B1"}) {
        SCOPED_TRACE(product);
        const Sizes& sizes = std::string_view(product) == "MORV-B1" ? kWren : kGarnet;
        auto compositor = StartedCompositor(product);
        ExpectEachFrameShows(sizes, {3, 4},
                             [&](const Image& sideBySide) {
                                 const GLuint image = textures.Texture(sideBySide);
                                 const GLuint target = textures.Target(sizes.targetWidth, sizes.targetHeight);
                                 // Wren gets a side-by-side image here, so its path for splitting
                                 // the image is covered on this API.
                                 compositor->Submit_Opengl(image, target, frame.current, frame.render,
                                                           frame.projections, 0);
                                 return renderer_testing::GlTextures::ReadPixels(target, sizes.targetWidth, sizes.targetHeight);
                             });
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The compositors' OpenGL submits, single and two-texture, on first use, on every frame and when
// new textures make a new renderer, leave the application's GL state as they found it.
TEST_F(FrameTest, OpenglSubmitsLeaveTheApplicationsState) {
    auto context = platform::gl::GlContext::CreateSurfaceless(4, 5);
    renderer_testing::GlTextures textures;
    for (const char* product : {"MORV-A2", "MORV-B1", "Deviceless"}) {
        SCOPED_TRACE(product);
        // One image size serves all three products, because this test compares OpenGL state and
        // not pixels.
        const Image image = TwinImage(kGarnet.eyeWidth, kGarnet.eyeHeight, 5);
        const GLuint sideBySide = textures.Texture(image);
        const GLuint left = textures.Texture(LeftHalf(image));
        // Both targets have the same size, so a change from one to the other is a change of
        // texture name alone.
        const GLuint targets[2] = {textures.Target(kWren.targetWidth, kWren.targetHeight),
                                   textures.Target(kWren.targetWidth, kWren.targetHeight)};
        const testing::GlApplicationState application;
        // The snapshot is taken after the textures are made and the application state is set up,
        // so neither counts as a change. From here on the test itself must not alter the OpenGL
        // state.
        const testing::GlStateSnapshot before = testing::TakeGlStateSnapshot();
        auto expectUnchanged = [&](const char* step) {
            const testing::GlStateSnapshot now = testing::TakeGlStateSnapshot();
            // The text listing the differences is built only when the comparison fails.
            EXPECT_EQ(now, before) << step << "\n" << testing::GlStateDifferences(before, now);
        };
        {
            auto compositor = StartedCompositor(product);
            // The first round is the first use, the second repeats the same target, and the third
            // brings a new one. Each round makes both kinds of submit, so they also follow one
            // another on the same compositor.
            for (const GLuint target : {targets[0], targets[0], targets[1]}) {
                compositor->Submit_Opengl(sideBySide, target, frame.current, frame.render, frame.projections, 0);
                expectUnchanged("single-texture submit");
                compositor->SubmitMultiPass_Opengl(left, left, target, frame.current, frame.render, frame.projections,
                                                   0);
                expectUnchanged("two-texture submit");
            }
        }
        // The compositor was destroyed at the end of the inner block, so this also catches state
        // changed while it was being released.
        expectUnchanged("compositor gone");
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Half-float and 10:10:10:2 eye images and targets, typeless ones included, give every pixel of
// the frame that the same image gives in 8 bits, on each graphics API.
TEST_F(FrameTest, HalfFloatAndTenBitFramesMatchTheEightBitFrame) {
    namespace d3d = platform::d3d11;
    using testing::kWideFormats;
    auto device = d3d::CreateDevice();
    auto device12 = platform::d3d12::CreateDevice();
    platform::RefPtr<platform::d3d12::CommandQueue> queue;
    device12->CreateCommandQueue(queue);
    auto context = platform::gl::GlContext::CreateSurfaceless(4, 5);
    renderer_testing::GlTextures textures;
    for (const char* product : {"MORV-A2", "MORV-B1", "Deviceless"}) {
        SCOPED_TRACE(product);
        const bool wren = std::string_view(product) == "MORV-B1";
        // Small, to keep the software pipelines quick: the frames are compared with each other.
        const Sizes sizes{24, 27, 24, 27};
        // Opaque: the two-bit alpha of 10:10:10:2 would otherwise blend differently from 8 bits.
        Image image = TwinImage(sizes.eyeWidth, sizes.eyeHeight, 6);
        // Alpha is the fourth byte of each texel, so the loop visits bytes 3, 7, 11 and so on.
        // This has to happen before the left half is copied, so that the separate eye image is
        // opaque too.
        for (std::size_t i = 3; i < image.bytes.size(); i += 4) image.bytes[i] = 255;
        const Image eye = LeftHalf(image);
        auto compositor = StartedCompositor(product);
        // The caller passes both layouts and the product decides which is used: Wren takes the eye
        // image twice, the others take the side-by-side image. This keeps the reference and the
        // wide frames on the same path.
        auto submitD3d11 = [&](d3d::Texture2D* sideBySide, d3d::Texture2D* left, d3d::Texture2D* target) {
            if (wren) {
                compositor->SubmitMultiPass_D3d11(device.get(), left, left, target, frame.current, frame.render,
                                                  frame.projections, 0);
            } else {
                compositor->Submit_D3d11(device.get(), sideBySide, target, frame.current, frame.render,
                                         frame.projections, 0, 0);
            }
        };
        auto eightBitSideBySide = renderer_testing::D3d11Texture(*device, image);
        auto eightBitEye = renderer_testing::D3d11Texture(*device, eye);
        auto eightBitTarget = renderer_testing::D3d11Target(*device, sizes.targetWidth, sizes.targetHeight);
        submitD3d11(eightBitSideBySide.get(), eightBitEye.get(), eightBitTarget.get());
        // Each API gets its own 8-bit reference, made by the same compositor that later draws the
        // wide frames. A difference between two APIs can therefore not cause a failure here.
        const std::vector<std::uint8_t> d3d11Frame = renderer_testing::D3d11Bytes(*eightBitTarget);
        const GLuint glTarget = textures.Target(sizes.targetWidth, sizes.targetHeight);
        compositor->Submit_Opengl(textures.Texture(image), glTarget, frame.current, frame.render, frame.projections, 0);
        const auto glFrame = renderer_testing::GlTextures::ReadPixels(glTarget, sizes.targetWidth, sizes.targetHeight);
        // Direct3D 12 submits a side-by-side image for every product, so no eye image is needed.
        auto submitD3d12 = [&](platform::d3d12::Resource* sideBySide, platform::d3d12::Resource* target) {
            compositor->Submit_D3d12(queue.get(), 0, sideBySide, target, 0, frame.current, frame.render,
                                     frame.projections, 0);
        };
        auto eightBitImage12 = renderer_testing::D3d12Texture(*device12, image);
        auto eightBitTarget12 = renderer_testing::D3d12Target(*device12, sizes.targetWidth, sizes.targetHeight);
        submitD3d12(eightBitImage12.get(), eightBitTarget12.get());
        const std::vector<std::uint8_t> d3d12Frame = renderer_testing::D3d12Bytes(*eightBitTarget12);
        // The wide targets start from these zeros, so one that is not drawn differs from the
        // opaque reference. Its size is taken from the 8-bit frame because the wide targets have
        // the same dimensions.
        const std::vector<std::uint8_t> blank(d3d11Frame.size(), 0);
        for (const auto& format : kWideFormats) {
            SCOPED_TRACE(format.name);
            auto sideBySide = testing::D3d11WideTexture(*device, format.d3d11, image.width, image.height, image.bytes,
                                                        d3d::kBindShaderResource);
            auto left = testing::D3d11WideTexture(*device, format.d3d11, eye.width, eye.height, eye.bytes,
                                                  d3d::kBindShaderResource);
            // The target is created for reading as well as for drawing, while the two inputs are
            // created for reading alone.
            auto target = testing::D3d11WideTexture(*device, format.d3d11, sizes.targetWidth, sizes.targetHeight, blank,
                                                    d3d::kBindShaderResource | d3d::kBindRenderTarget);
            submitD3d11(sideBySide.get(), left.get(), target.get());
            EXPECT_TRUE(testing::WidePixelsMatch(testing::D3d11Floats(*target), d3d11Frame, sizes.targetWidth,
                                                 format.alphaStep))
                << "Direct3D 11";
            // The same format value is used as on Direct3D 11, since both APIs share the DXGI
            // formats.
            auto image12 = testing::D3d12WideTexture(*device12, format.d3d11, image.width, image.height, image.bytes,
                                                     platform::d3d12::kResourceFlagNone);
            auto target12 = testing::D3d12WideTexture(*device12, format.d3d11, sizes.targetWidth, sizes.targetHeight,
                                                      blank, platform::d3d12::kAllowRenderTarget);
            submitD3d12(image12.get(), target12.get());
            EXPECT_TRUE(testing::WidePixelsMatch(testing::D3d12Floats(*target12), d3d12Frame, sizes.targetWidth,
                                                 format.alphaStep))
                << "Direct3D 12";
            // An entry whose OpenGL format is 0 is tested on Direct3D alone, so this line has to
            // come after both Direct3D checks.
            if (format.gl == 0) continue;
            const GLuint wideImage = testing::GlWideTexture(format.gl, image.width, image.height, image.bytes);
            const GLuint wideTarget = testing::GlWideTexture(format.gl, sizes.targetWidth, sizes.targetHeight, blank);
            compositor->Submit_Opengl(wideImage, wideTarget, frame.current, frame.render, frame.projections, 0);
            EXPECT_TRUE(testing::WidePixelsMatch(testing::GlFloats(wideTarget, sizes.targetWidth, sizes.targetHeight),
                                                 glFrame, sizes.targetWidth, format.alphaStep))
                << "OpenGL";
            // These two textures were not made through the textures helper, so the loop deletes
            // them itself.
            glDeleteTextures(1, &wideImage);
            glDeleteTextures(1, &wideTarget);
        }
    }
    // The two devices keep separate message lists, and each list covers all products and formats
    // of the loop.
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
    EXPECT_TRUE(device12->DebugMessages().empty()) << device12->DebugMessages().front();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Direct3D 12 Garnet frames cover their whole target, which here is the image at its own size.
TEST_F(FrameTest, GarnetAndWrenDirect3d12FramesFollowNewTextures) {
    namespace d3d = platform::d3d12;
    auto device = d3d::CreateDevice();
    platform::RefPtr<d3d::CommandQueue> queue;
    device->CreateCommandQueue(queue);
    for (const char* product : {"MORV-A2", "MORV-B1"}) {
        SCOPED_TRACE(product);
        const bool wren = std::string_view(product) == "MORV-B1";
        // Garnet's target is 384 x 216, the full width of the side-by-side image, instead of the
        // one-eye corner used on the other APIs. Wren keeps its 120 x 240 corner.
        const Sizes sizes = wren ? kWren : Sizes{kGarnet.eyeWidth, kGarnet.eyeHeight, 2 * kGarnet.eyeWidth, kGarnet.eyeHeight};
        // With a scale of 1, Garnet's pixel (200, 50) shows texel (200, 50), which lies in the
        // right half and equals texel (8, 50) of the left. Wren's pixel (115, 42) shows texel (11,
        // 4).
        const int scale = wren ? kScale : 1;
        auto compositor = StartedCompositor(product);
        // The compositor outlives both rounds while the image and target are new in each, so the
        // second frame must show the second picture.
        for (int seed : {5, 6}) {
            const Image sideBySide = TwinImage(sizes.eyeWidth, sizes.eyeHeight, seed);
            auto image = renderer_testing::D3d12Texture(*device, sideBySide);
            auto target = renderer_testing::D3d12Target(*device, sizes.targetWidth, sizes.targetHeight);
            compositor->Submit_D3d12(queue.get(), 0, image.get(), target.get(), 0, frame.current, frame.render,
                                     frame.projections, 0);
            EXPECT_TRUE(PixelsMatch(renderer_testing::D3d12Bytes(*target), sizes.targetWidth, sizes.targetHeight,
                                    [&](int x, int y) {
                                        auto texel = sideBySide.At(x / scale, y / scale);
                                        // The expected alpha is 255 for both products, although
                                        // the pattern is submitted with its own alpha.
                                        texel[3] = 255;
                                        return texel;
                                    }));
        }
    }
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

}  // namespace
}  // namespace vaxo::zorq::renderers
