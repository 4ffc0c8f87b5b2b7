// A device in an application's share group uses the application's GL textures in place.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <array>
#include <vector>

#include "platform/d3d11/d3d11.hpp"
#include "platform/gl/current_context.hpp"
#include "platform/gl/gl_context.hpp"
#include "platform/gl/shared_context.hpp"

namespace vaxo::platform::d3d11 {
namespace {

// Opens single layers of a GL array texture, made in the application's context, as Direct3D 11
// textures and checks that reads and clears act on the same storage. The fixture creates the
// application's context first and the device from its handles, so both see the same texture names.
// One test goes both ways through a layer and checks that the neighbouring layers and the current
// context are left alone; the other goes through textures and descriptions that must be refused.
constexpr std::uint32_t kSharedWidth = 4, kSharedHeight = 2, kSharedLayers = 3;

// The application: its own EGL context, current, and a device made in its share group.
class D3d11SharedTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto handles = application->Handles();
        device = CreateDevice(gl::SharedContext::CreateEgl({handles.display, handles.config, handles.context}));
        device->GetImmediateContext(context);
    }

    // An immutable 2D array texture whose layer l holds bytes 10 * (l + 1) + texel index.
    GLuint ApplicationArrayTexture() {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &texture);
        // Allocates immutable storage, which the device asks for: the mutable texture in the
        // refusal test is turned away.
        glTextureStorage3D(texture, 1, GL_RGBA8, kSharedWidth, kSharedHeight, kSharedLayers);
        for (std::uint32_t layer = 0; layer < kSharedLayers; ++layer) {
            std::vector<std::uint8_t> texels(kSharedWidth * kSharedHeight * 4);
            // Layers hold 10 to 17, 20 to 27 and 30 to 37, so a value names both its layer and its
            // texel.
            for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::uint8_t(10 * (layer + 1) + i / 4);
            glTextureSubImage3D(texture, 0, 0, 0, GLint(layer), kSharedWidth, kSharedHeight, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                texels.data());
        }
        // GL makes changes from one context dependable in another only once they have completed,
        // so the uploads are finished before the device reads them.
        glFinish();
        return texture;
    }

    // Describes one layer, not the array, and matches the size and format of the GL storage. The
    // refusal cases start from it.
    static Texture2DDesc Desc() {
        Texture2DDesc desc;
        desc.width = kSharedWidth;
        desc.height = kSharedHeight;
        desc.format = Format::R8G8B8A8Unorm;
        desc.bindFlags = kBindShaderResource | kBindRenderTarget;
        return desc;
    }

    // Declared before the device and context because members are destroyed in reverse order: the
    // application's context outlives both.
    std::unique_ptr<gl::GlContext> application = gl::GlContext::CreateSurfaceless(4, 5);
    RefPtr<Device> device;
    RefPtr<DeviceContext> context;
};

TEST_F(D3d11SharedTextureTest, ALayerIsReadAndWrittenInPlace) {
    const GLuint texture = ApplicationArrayTexture();
    RefPtr<Texture2D> layer;
    ASSERT_EQ(device->OpenSharedGlTexture(Desc(), texture, 1, layer), dxgi::kOk);
    // The device reads what the application drew, and the application is current again after.
    EXPECT_EQ(std::to_integer<int>(std::as_const(*layer).Bytes()[4 * 5]), 25);
    // The read above needs the device's own GL context, so this checks that the caller's context
    // was put back. The plain GL calls further down depend on it.
    EXPECT_EQ(gl::GetCurrentContext().context, application->Handles().context);

    RefPtr<RenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(layer.get(), nullptr, view), dxgi::kOk);
    const float white[4] = {1, 1, 1, 1};
    context->ClearRenderTargetView(view.get(), white);
    std::vector<std::uint8_t> seen(kSharedWidth * kSharedHeight * 4 * kSharedLayers);
    // Fetches all three layers at once through the application's context, with no wait after the
    // clear.
    glGetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(seen.size()), seen.data());
    const std::size_t layerBytes = kSharedWidth * kSharedHeight * 4;
    EXPECT_EQ(seen[layerBytes + 7], 255);      // layer 1 cleared
    EXPECT_EQ(seen[0], 10);                    // layers 0 and 2 untouched
    // Layer 2 starts at byte 64, and 4 bytes on is its texel 1, which holds 30 + 1.
    EXPECT_EQ(seen[2 * layerBytes + 4], 31);
    glDeleteTextures(1, &texture);
}

TEST_F(D3d11SharedTextureTest, TexturesThatCannotBeSharedAreRefused) {
    GLuint mutableTexture = 0;
    glGenTextures(1, &mutableTexture);
    glBindTexture(GL_TEXTURE_2D, mutableTexture);
    // Size and format match the description, so only the storage, which glTexImage2D leaves
    // mutable, can be the reason for refusal.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSharedWidth, kSharedHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const GLuint array = ApplicationArrayTexture();
    Texture2DDesc larger = Desc();
    larger.width = kSharedWidth * 2;
    Texture2DDesc staging = Desc();
    staging.usage = Usage::Staging;
    staging.bindFlags = 0;
    staging.cpuAccessFlags = kCpuAccessRead;
    // Layer indices run from 0 to 2, which makes kSharedLayers the first one out of range. The
    // staging case names a valid texture and layer, but its usage asks for CPU mapping.
    const struct {
        const char* name;
        Texture2DDesc desc;
        GLuint texture;
        std::uint32_t layer;
    } cases[] = {
        {"mutable storage", Desc(), mutableTexture, 0},
        {"layer beyond the array", Desc(), array, kSharedLayers},
        {"another size", larger, array, 0},
        {"not a texture", Desc(), 987654, 0},
        {"mapped use", staging, array, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<Texture2D> texture;
        EXPECT_EQ(device->OpenSharedGlTexture(c.desc, c.texture, c.layer, texture), dxgi::kInvalidArg);
        EXPECT_FALSE(texture);
    }
    glDeleteTextures(1, &mutableTexture);
    glDeleteTextures(1, &array);
}

}  // namespace
}  // namespace vaxo::platform::d3d11
