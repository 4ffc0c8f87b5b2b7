/*
 * Tests the deviceless OpenGL renderer without a compositor around it: a renderer is built from
 * two texture names and a setup block, bound, drawn once, and its target is read back. The
 * expected colours are the image's own after the colour setting, with no magenta behind them. The
 * size of the quad follows the setup block here and not the target.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "others/deviceless_renderers.hpp"
#include "platform/gl/gl_context.hpp"
#include "support/api_textures.hpp"
#include "support/rendering_cases.hpp"

namespace vaxo::zorq::deviceless_renderer {
namespace {

using renderer_testing::Image;
using renderer_testing::PatternImage;
using renderer_testing::PixelsMatch;

constexpr int kW = 16, kH = 8;

class DevicelessOpenglTest : public ::testing::Test {
protected:
    GLuint Texture(const Image& image) { return textures_.Texture(image); }
    GLuint Target(int width, int height) { return textures_.Target(width, height); }
    static std::vector<std::uint8_t> ReadPixels(GLuint texture, int width, int height) {
        return renderer_testing::GlTextures::ReadPixels(texture, width, height);
    }

    // Members are destroyed in reverse order, so textures_ goes while the context still exists.
    std::unique_ptr<platform::gl::GlContext> context_ = platform::gl::GlContext::CreateSurfaceless(4, 5);
    renderer_testing::GlTextures textures_;
    const Image sideBySide = PatternImage(kW, kH, 5);
};

TEST_F(DevicelessOpenglTest, SideBySideImageThroughEachColourSetting) {
    const GLuint sbs = Texture(sideBySide);
    for (const auto& colourCase : renderer_testing::ColourCases()) {
        SCOPED_TRACE(colourCase.name);
        auto setup = renderer_testing::StartBlock(kW, kH);
        colourCase.change(setup);
        // A new target for each setting keeps the pixels of the previous one from passing as this
        // one's result.
        const GLuint target = Target(kW, kH);
        auto renderer = CreateDevicelessRendererOpengl({sbs, target}, setup);
        renderer->Bind({1, 1});
        renderer->Draw();
        EXPECT_TRUE(PixelsMatch(ReadPixels(target, kW, kH), kW, kH, [&](int x, int y) {
            return renderer_testing::Expected(colourCase, sideBySide.At(x, y));
        }));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DevicelessOpenglTest, PassCoversTheSetupSizeAndLeavesDefaultBindings) {
    const GLuint sbs = Texture(sideBySide);
    const GLuint target = Target(kW, kH);
    // The block says 32 x 16 while the target is 16 x 8, so pixel (15, 7) reads texel (7, 3).
    auto renderer = CreateDevicelessRendererOpengl({sbs, target}, renderer_testing::StartBlock(2 * kW, 2 * kH));
    renderer->Bind({});
    renderer->Draw();
    // A failed query leaves its variable unchanged, and -1 would then fail the comparison with 0.
    GLint framebuffer = -1, pipeline = -1, program = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(pipeline, 0);
    EXPECT_EQ(program, 0);
    // The quad spans twice the target, whose pixels hold the image's bottom-left quarter scaled up.
    EXPECT_TRUE(PixelsMatch(ReadPixels(target, kW, kH), kW, kH,
                            [&](int x, int y) { return sideBySide.At(x / 2, y / 2); }));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace vaxo::zorq::deviceless_renderer
