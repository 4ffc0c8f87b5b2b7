/*
 * Draws a quad into a small float texture through the OpenGL helpers and compares the pixels read
 * back with computed values. The fixture makes the context first, then the target and its
 * framebuffer; DrawQuad or the test itself binds the vertex stage, adds a fragment stage, draws
 * and unbinds. Other tests query OpenGL objects directly, and the state guard test runs a whole
 * pass over a prepared application state and compares snapshots from before and after. The shader
 * source test is pure string work and needs no context.
 */
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "compositor/gl_state_guard.hpp"
#include "compositor/opengl_graphics_utility.hpp"
#include "platform/gl/gl_context.hpp"
#include "support/gl_application_state.hpp"

namespace vaxo::zorq::opengl_graphics_utility {
namespace {

constexpr GLsizei kWidth = 8;
constexpr GLsizei kHeight = 4;

// A float render target the quad is drawn into and read back from.
class GlUtilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        target_ = textures_.Add(TextureKind::Rgba32f, kWidth, kHeight);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, kWidth, kHeight);
    }
    void TearDown() override { glDeleteFramebuffers(1, &framebuffer_); }

    void DrawQuad(ScreenVertexShader& vertex, GLuint fragment) {
        QuadDrawInfo info{&pipeline_, indices_.Name(), quad_.GetVertexBuffer(), quad_.GetVertexArray(),
                          Screen{kWidth, kHeight, {0, 0}}};
        // Bind has to come before the draw because the null pointer below is an offset into the
        // bound index buffer; a core profile has no client-side indices to fall back on.
        vertex.Bind(info);
        pipeline_.UseFragmentProgram(fragment);
        glDrawElements(GL_TRIANGLES, QuadIndexBuffer::GetCount(), GL_UNSIGNED_INT, nullptr);
        vertex.Unbind();
    }
    // Pixels of the target, row 0 at the bottom as OpenGL reads them.
    std::vector<float> ReadBack() {
        std::vector<float> pixels(std::size_t(kWidth) * kHeight * 4);
        // The read comes from the framebuffer SetUp bound, since GL_FRAMEBUFFER sets both the draw
        // and the read target.
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_FLOAT, pixels.data());
        return pixels;
    }

    // First member: the objects below need a current context to be made and destroyed.
    std::unique_ptr<platform::gl::GlContext> context_ = platform::gl::GlContext::CreateSurfaceless(4, 5);
    TextureList textures_;
    ProgramPipeline pipeline_;
    QuadIndexBuffer indices_;
    QuadVertexArray quad_;
    GLuint target_ = 0;
    GLuint framebuffer_ = 0;
};

TEST_F(GlUtilityTest, ContextIsCoreProfileFourFive) {
    GLint major = 0, minor = 0, mask = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    EXPECT_GE(major * 10 + minor, 45);
    EXPECT_TRUE(mask & GL_CONTEXT_CORE_PROFILE_BIT);
}

TEST_F(GlUtilityTest, ScreenStageGivesPixelCoordinatesWithRowZeroAtTheTop) {
    ScreenVertexShader vertex;
    // The shader writes both interpolated inputs straight into the colour, which works because the
    // float target neither clamps nor rounds to 8 bits: the x position reaches 7.5.
    const GLuint fragment = CreateShaderProgram(GL_FRAGMENT_SHADER, R"(#version 450 core
layout(location = 1) in vec2 pos;
layout(location = 2) in vec2 texcoord;
layout(location = 0) out vec4 colour;
void main() { colour = vec4(pos, texcoord); }
)");
    DrawQuad(vertex, fragment);
    const auto pixels = ReadBack();
    for (GLsizei y = 0; y < kHeight; ++y) {
        for (GLsizei x = 0; x < kWidth; ++x) {
            const float* p = &pixels[(std::size_t(y) * kWidth + x) * 4];
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            EXPECT_NEAR(p[0], x + 0.5f, 1e-4f);
            // Readback rows count upwards while the position counts down: y = 0 expects 3.5 and y
            // = 3 expects 0.5. The texcoord keeps OpenGL's direction, so its second value goes
            // from 0.125 up to 0.875.
            EXPECT_NEAR(p[1], kHeight - (y + 0.5f), 1e-4f);
            EXPECT_NEAR(p[2], (x + 0.5f) / kWidth, 1e-5f);
            EXPECT_NEAR(p[3], (y + 0.5f) / kHeight, 1e-5f);
        }
    }
    glDeleteProgram(fragment);
}

TEST_F(GlUtilityTest, NearestSamplerCopiesATextureThroughTheTexcoordStage) {
    std::vector<float> source(std::size_t(kWidth) * kHeight * 4);
    // Sixteenths are exact in a float, up to 127 / 16 = 7.9375, so the copy can be compared
    // without a tolerance.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = float(i) / 16.0f;
    const GLuint input = textures_.Add(TextureKind::Rgba32f, kWidth, kHeight);
    // The upload names no texture and so depends on Add leaving the new one bound to GL_TEXTURE_2D
    // on the active unit.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_FLOAT, source.data());
    const GLuint fragment = CreateShaderProgram(GL_FRAGMENT_SHADER, R"(#version 450 core
layout(location = 2) in vec2 texcoord;
layout(location = 0) out vec4 colour;
uniform sampler2D source;
void main() { colour = texture(source, texcoord); }
)");
    const GLuint sampler = CreateNearestClampSampler();
    BindTextureUnits(fragment, {{input, sampler, glGetUniformLocation(fragment, "source")}});
    TexcoordVertexShader vertex;
    QuadDrawInfo info{&pipeline_, indices_.Name(), quad_.GetVertexBuffer(), quad_.GetVertexArray(), {}};
    vertex.Bind(info);
    pipeline_.UseFragmentProgram(fragment);
    glDrawElements(GL_TRIANGLES, QuadIndexBuffer::GetCount(), GL_UNSIGNED_INT, nullptr);
    vertex.Unbind();
    // Source and target have the same size, so each pixel centre falls on a texel centre, for
    // instance (0.5 / 8, 0.5 / 4), and nearest filtering returns that texel unchanged. Both arrays
    // start at the bottom row, so no flip is needed.
    EXPECT_EQ(ReadBack(), source);
    glDeleteSamplers(1, &sampler);
    glDeleteProgram(fragment);
}

TEST_F(GlUtilityTest, FragmentStageLeavesTheVertexStageAttached) {
    ScreenVertexShader vertex;
    pipeline_.UseVertexProgram(vertex.Program());
    const GLuint fragment = CreateShaderProgram(GL_FRAGMENT_SHADER, R"(#version 450 core
layout(location = 0) out vec4 colour;
void main() { colour = vec4(1.0); }
)");
    pipeline_.UseFragmentProgram(fragment);
    GLint attached = 0;
    glGetProgramPipelineiv(pipeline_.Name(), GL_VERTEX_SHADER, &attached);
    // Replacing one stage must keep the other; otherwise a draw that sets the fragment program
    // after Bind would run without its vertex stage.
    EXPECT_EQ(GLuint(attached), vertex.Program());
    pipeline_.ClearStages();
    glGetProgramPipelineiv(pipeline_.Name(), GL_FRAGMENT_SHADER, &attached);
    EXPECT_EQ(attached, 0);
    glDeleteProgram(fragment);
}

TEST_F(GlUtilityTest, LinkFailureThrowsTheInfoLog) {
    try {
        CreateShaderProgram(GL_FRAGMENT_SHADER, "#version 450 core\nvoid main() { undefined_call(); }\n");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("undefined_call"), std::string::npos) << e.what();
    }
}

TEST_F(GlUtilityTest, TexturesAreZeroFilledOfTheirKind) {
    struct Case {
        TextureKind kind;
        GLenum internalFormat;
    };
    for (const Case c : {Case{TextureKind::Rgba8, GL_RGBA8}, Case{TextureKind::Rg32f, GL_RG32F}}) {
        const GLuint t = textures_.Add(c.kind, 256, 256);
        GLint format = 0;
        // This query reads the texture bound to the active unit, which must be the one Add just
        // made; the readback below names its texture instead.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(GLenum(format), c.internalFormat);
        std::vector<float> texels(256 * 256 * 4, 1.0f);
        glGetTextureImage(t, 0, GL_RGBA, GL_FLOAT, GLsizei(texels.size() * sizeof(float)), texels.data());
        // Only red is checked, because a two-channel texture returns alpha as 1. ASSERT stops at
        // the first bad texel instead of reporting up to 65536 of them.
        for (std::size_t i = 0; i < texels.size(); i += 4) ASSERT_EQ(texels[i], 0.0f);
    }
    EXPECT_THROW(textures_.Add(static_cast<TextureKind>(3), 4, 4), std::runtime_error);
}

TEST_F(GlUtilityTest, EmptyTextureUnitListBindsNothing) {
    glBindTextureUnit(0, target_);
    BindTextureUnits(0, {});
    GLint bound = -1;
    glGetIntegeri_v(GL_TEXTURE_BINDING_2D, 0, &bound);
    EXPECT_EQ(GLuint(bound), target_);
}

// What a renderer does to the context in one frame: its own framebuffer, pipeline, quad,
// uniform blocks, texture units and samplers, a compute output, blending off, debug output on.
void ChangeEverythingAPassChanges(GLuint target, GLuint fragment) {
    ProgramPipeline pipeline;
    QuadIndexBuffer indices;
    QuadVertexArray quad;
    ScreenVertexShader vertex;
    TextureList textures;
    const GLuint input = textures.Add(TextureKind::Rgba8, kWidth, kHeight);
    const GLuint sampler = CreateNearestClampSampler();
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_BLEND);
    glEnable(GL_DEBUG_OUTPUT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glActiveTexture(GL_TEXTURE0);
    vertex.Bind({&pipeline, indices.Name(), quad.GetVertexBuffer(), quad.GetVertexArray(), Screen{kWidth, kHeight, {0, 0}}});
    pipeline.UseFragmentProgram(fragment);
    std::vector<GLuint> inputs(GlStateGuard::kTextureUnits, input);
    std::vector<GLuint> samplers(GlStateGuard::kTextureUnits, sampler);
    glBindTextures(0, GLsizei(inputs.size()), inputs.data());
    glBindSamplers(0, GLsizei(samplers.size()), samplers.data());
    for (GLuint i = 0; i < GlStateGuard::kUniformBindings; ++i) glBindBufferBase(GL_UNIFORM_BUFFER, i, quad.GetVertexBuffer());
    glDrawElements(GL_TRIANGLES, QuadIndexBuffer::GetCount(), GL_UNSIGNED_INT, nullptr);
    glBindImageTexture(0, target, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
    vertex.Unbind();
    pipeline.ClearStages();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    // Deleting a bound sampler resets its units to zero, which still differs from what the
    // application had there, so the guard has work to do.
    glDeleteSamplers(1, &sampler);
}

TEST_F(GlUtilityTest, StateGuardGivesTheApplicationItsStateBackAlsoWhenAnExceptionLeaves) {
    const GLuint fragment = CreateShaderProgram(
        GL_FRAGMENT_SHADER, "#version 450 core\nlayout(location = 0) out vec4 colour;\nvoid main() { colour = vec4(1.0); }\n");
    {
        const testing::GlApplicationState application;
        const testing::GlStateSnapshot before = testing::TakeGlStateSnapshot();
        {
            const GlStateGuard guard;
            ChangeEverythingAPassChanges(target_, fragment);
            // Checked while the guard is still alive: without this difference the equality after
            // the scope would prove nothing.
            EXPECT_NE(testing::TakeGlStateSnapshot(), before) << "the passes changed nothing the test can see";
        }
        const testing::GlStateSnapshot after = testing::TakeGlStateSnapshot();
        EXPECT_EQ(after, before) << testing::GlStateDifferences(before, after);
        try {
            const GlStateGuard guard;
            ChangeEverythingAPassChanges(target_, fragment);
            // Unwinding destroys the guard before the handler runs, so the next snapshot sees the
            // state after the guard's destructor.
            throw std::runtime_error("a pass failed");
        } catch (const std::runtime_error&) {
        }
        const testing::GlStateSnapshot afterThrow = testing::TakeGlStateSnapshot();
        EXPECT_EQ(afterThrow, before) << testing::GlStateDifferences(before, afterThrow);
        // Inside the scope a renderer's own upload reads its own memory, not the application's buffer.
        {
            const GlStateGuard guard;
            // Declared after the guard, so the list is destroyed before the guard puts the
            // application's state back.
            TextureList own;
            const GLuint zeroed = own.Add(TextureKind::Rgba32f, kWidth, kHeight);
            std::vector<float> texels(std::size_t(kWidth) * kHeight * 4, -1.0f);
            glGetTextureImage(zeroed, 0, GL_RGBA, GL_FLOAT, GLsizei(texels.size() * sizeof(float)), texels.data());
            EXPECT_EQ(texels, std::vector<float>(texels.size(), 0.0f));
        }
        // The quad went where the pass drew.
        std::vector<float> pixels(std::size_t(kWidth) * kHeight * 4);
        // Reads the texture by name, since the application's own read framebuffer is bound again
        // here.
        glGetTextureImage(target_, 0, GL_RGBA, GL_FLOAT, GLsizei(pixels.size() * sizeof(float)), pixels.data());
        EXPECT_EQ(pixels[0], 1.0f);
    }
    glDeleteProgram(fragment);
    // OpenGL keeps an error until it is read, so this one call also covers the application's
    // teardown just above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The encoder the renderers' stored sources are made with.
std::string Encode(std::string_view text, std::array<std::uint8_t, 4> running) {
    std::string out;
    char hex[3];
    std::array<std::uint8_t, 4> group{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        group[i % 4] = static_cast<std::uint8_t>(text[i]) ^ running[i % 4];
        std::snprintf(hex, sizeof hex, "%02x", group[i % 4]);
        out += hex;
        // Each full group of output becomes the key for the next four bytes. With the key used
        // below, the 'v' of "void main() {}" gives 0x76 ^ 0x5a = 0x2c, and the space at index 4
        // gives 0x20 ^ 0x2c = 0x0c. A short last group needs no update.
        if (i % 4 == 3) running = group;
    }
    return out;
}

TEST(StoredShaderSource, DecodesChainedGroupsIncludingAShortLastOne) {
    const std::array<std::uint8_t, 4> key{0x5a, 0x13, 0xc7, 0x81};
    for (std::string_view text : {"", "abc", "void main() {}", "#version 450 core\n"}) {
        EXPECT_EQ(DecodeShaderSource(Encode(text, key), key), text);
    }
    // A fixed string catches a mistake that Encode and the decoder might share: 0x61 ^ 0x5a =
    // 0x3b, 0x62 ^ 0x13 = 0x71, 0x63 ^ 0xc7 = 0xa4.
    EXPECT_EQ(DecodeShaderSource("3b71a4", key), "abc");
    // An odd number of digits leaves half a byte; the next input has an even length but no hex
    // digits.
    EXPECT_THROW(DecodeShaderSource("3b7", key), std::runtime_error);
    EXPECT_THROW(DecodeShaderSource("zz", key), std::runtime_error);
}

}  // namespace
}  // namespace vaxo::zorq::opengl_graphics_utility
