/*
 * Runs whole frames through the compositor made for the product name "Deviceless" on Direct3D 11,
 * Direct3D 12 and OpenGL. A frame test fills its input textures, takes a started compositor from
 * the fixture, submits, and compares the target's bytes with the input image. On Direct3D 11 and
 * OpenGL the target holds the corner of a quad stretched ten times, while on Direct3D 12 the image
 * covers the target one to one over magenta. A separate test checks that installing the renderers
 * keeps a store that was installed before.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "compositor/compositor_environment.hpp"
#include "compositor/xr_compositor_if.hpp"
#include "others/install_renderers.hpp"
#include "platform/d3d11/d3d11.hpp"
#include "platform/d3d12/d3d12.hpp"
#include "platform/gl/gl_context.hpp"
#include "support/compositor_fixture.hpp"
#include "support/rendering_cases.hpp"

namespace vaxo::zorq::renderers {
namespace {

using platform::RefPtr;
using renderer_testing::Image;
using renderer_testing::PatternImage;
using renderer_testing::PixelsMatch;
using xr_compositor_if::XrCompositorIF;

// The deviceless compositor's panel is 3840 x 2160; a target a tenth of that holds the top-left
// corner of a quad that is stretched ten times, so each input texel fills 10 x 10 target pixels.
constexpr int kW = 384, kH = 216, kScale = 10;

// Serves as a recognisable object: the test compares its pointer before and after installation, so
// loading and saving can do nothing.
class MarkerStore final : public xr_compositor_if::CrosstalkSettingsStore {
public:
    void Load(xr_compositor_if::CrosstalkCorrectionParam&) override {}
    void Save(const xr_compositor_if::CrosstalkCorrectionParam&) override {}
};

class DevicelessFrameTest : public ::testing::Test {
protected:
    // The renderers are installed before the environment is copied, because the compositor is
    // created from that copy. The copy points at the fixture's clock, so a compositor must be gone
    // before the fixture is; the tests hold it in a local variable. The constant buffer is loaded
    // here, ahead of any submit.
    std::unique_ptr<XrCompositorIF> StartedCompositor() {
        InstallOtherRenderers();
        auto environment = xr_compositor_if::InstalledCompositorEnvironment();
        environment.clock = &clock;
        auto compositor = xr_compositor_if::CreateXrCompositor("", "Deviceless", 0, environment);
        compositor->LoadConstantBuffer(graph.Access());
        return compositor;
    }
    // Drops the padding a mapped row may have: the source advances by pitch, the output by 4 *
    // width. At width 384 each row gives 1536 bytes, however large the pitch is.
    static std::vector<std::uint8_t> Tight(const std::byte* bytes, std::size_t pitch, int width, int height) {
        std::vector<std::uint8_t> out(4u * width * height);
        for (int y = 0; y < height; ++y) std::memcpy(&out[4u * width * y], bytes + pitch * y, 4u * width);
        return out;
    }

    testing::FakeGraph graph;
    testing::JumpingClock clock;
    testing::FramePoses frame;
    const Image sideBySide = PatternImage(kW, kH, 7);
};

TEST_F(DevicelessFrameTest, InstallingKeepsWhatOthersInstalled) {
    auto environment = xr_compositor_if::InstalledCompositorEnvironment();
    auto store = std::make_shared<MarkerStore>();
    environment.crosstalkStore = store;
    // Emptying the slot first means the functions found below were put there by this call and not
    // by an earlier test in the same process.
    environment.renderers.deviceless = {};
    xr_compositor_if::InstallCompositorEnvironment(environment);
    InstallOtherRenderers();
    const auto installed = xr_compositor_if::InstalledCompositorEnvironment();
    EXPECT_EQ(installed.crosstalkStore, store);
    EXPECT_TRUE(installed.renderers.deviceless.createD3d11);
    EXPECT_TRUE(installed.renderers.deviceless.createD3d12);
    EXPECT_TRUE(installed.renderers.deviceless.createOpengl);
}

TEST_F(DevicelessFrameTest, Direct3d11SingleAndMultiPassFrames) {
    namespace d3d = platform::d3d11;
    auto device = d3d::CreateDevice();
    // Image rows are packed without gaps, hence the source pitch of width * 4.
    auto texture = [&](const Image& image, std::uint32_t bind) {
        d3d::Texture2DDesc desc;
        desc.width = static_cast<std::uint32_t>(image.width);
        desc.height = static_cast<std::uint32_t>(image.height);
        desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
        desc.bindFlags = bind;
        const d3d::SubresourceData data{image.bytes.data(), desc.width * 4, 0};
        RefPtr<d3d::Texture2D> t;
        EXPECT_EQ(device->CreateTexture2D(desc, &data, t), platform::dxgi::kOk);
        return t;
    };
    const Image left = PatternImage(kW / 2, kH, 8), right = PatternImage(kW / 2, kH, 9);
    auto sbs = texture(sideBySide, d3d::kBindShaderResource);
    auto l = texture(left, d3d::kBindShaderResource), r = texture(right, d3d::kBindShaderResource);
    // The target starts with zero in every byte, so a pixel the pass misses keeps transparent
    // black.
    auto target = texture(Image{kW, kH, std::vector<std::uint8_t>(4u * kW * kH)},
                          d3d::kBindShaderResource | d3d::kBindRenderTarget);
    auto compositor = StartedCompositor();

    compositor->Submit_D3d11(device.get(), sbs.get(), target.get(), frame.current, frame.render, frame.projections, 0,
                             0);
    // The last pixel, (383, 215), reads texel (38, 21); the rest of the image lies outside the
    // target.
    EXPECT_TRUE(PixelsMatch(Tight(target->Bytes().data(), target->RowPitch(), kW, kH), kW, kH,
                            [&](int x, int y) { return sideBySide.At(x / kScale, y / kScale); }));

    // The target shows only the left tenth of the quad, so only the left eye reaches it.
    compositor->SubmitMultiPass_D3d11(device.get(), l.get(), r.get(), target.get(), frame.current, frame.render,
                                      frame.projections, 0);
    // The same target is used again, and the left image has its own seed, so a picture left over
    // from the first submit would not match. An eye image is 192 texels wide and fills 1920 panel
    // pixels, which keeps the scale at ten.
    EXPECT_TRUE(PixelsMatch(Tight(target->Bytes().data(), target->RowPitch(), kW, kH), kW, kH,
                            [&](int x, int y) { return left.At(x / kScale, y / kScale); }));
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(DevicelessFrameTest, Direct3d12FrameCoversItsTarget) {
    namespace d3d = platform::d3d12;
    auto device = d3d::CreateDevice();
    RefPtr<d3d::CommandQueue> queue;
    device->CreateCommandQueue(queue);
    auto resource = [&](std::uint32_t flags) {
        d3d::ResourceDesc desc;
        desc.dimension = d3d::ResourceDimension::Texture2D;
        desc.width = kW;
        desc.height = kH;
        desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
        desc.flags = flags;
        RefPtr<d3d::Resource> r;
        EXPECT_EQ(device->CreateCommittedResource({}, 0, desc, d3d::kStateCommon, nullptr, r), platform::dxgi::kOk);
        return r;
    };
    auto sbs = resource(d3d::kResourceFlagNone);
    // The resource is created without initial data, so the image is written row by row at the
    // resource's own pitch.
    for (int y = 0; y < kH; ++y)
        std::memcpy(sbs->Bytes().data() + std::size_t(sbs->RowPitch()) * y, &sideBySide.bytes[4u * kW * y], 4u * kW);
    auto target = resource(d3d::kAllowRenderTarget);
    auto compositor = StartedCompositor();
    compositor->Submit_D3d12(queue.get(), 0, sbs.get(), target.get(), 0, frame.current, frame.render,
                             frame.projections, 0);
    EXPECT_TRUE(PixelsMatch(Tight(target->Bytes().data(), target->RowPitch(), kW, kH), kW, kH,
                            [&](int x, int y) { return renderer_testing::OverMagenta(sideBySide.At(x, y)); }));
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(DevicelessFrameTest, OpenglFrame) {
    // The test uses direct state access calls such as glCreateTextures, which are core from OpenGL
    // 4.5 on.
    auto context = platform::gl::GlContext::CreateSurfaceless(4, 5);
    GLuint textures[2] = {0, 0};
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    for (GLuint t : textures) glTextureStorage2D(t, 1, GL_RGBA8, kW, kH);
    glTextureSubImage2D(textures[0], 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, sideBySide.bytes.data());
    {
        // The inner block destroys the compositor while the context and both textures still exist.
        auto compositor = StartedCompositor();
        compositor->Submit_Opengl(textures[0], textures[1], frame.current, frame.render, frame.projections, 0);
    }
    std::vector<std::uint8_t> pixels(4u * kW * kH);
    // Setting the alignment here makes the readback tightly packed whatever value the context
    // held.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(textures[1], 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()), pixels.data());
    glDeleteTextures(2, textures);
    EXPECT_TRUE(
        PixelsMatch(pixels, kW, kH, [&](int x, int y) { return sideBySide.At(x / kScale, y / kScale); }));
    // An OpenGL error flag stays set until it is read, so one query at the end also reports errors
    // from earlier calls.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace vaxo::zorq::renderers
