/*
 * These tests run GlContext against the real driver: drawing without a window, releasing and
 * retaking the context, destroying one context beside another, and asking for a version that does
 * not exist. They issue GL calls straight after CreateSurfaceless, so they also rely on a new
 * context being current on the thread.
 */
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <string>

#include "platform/gl/gl_context.hpp"

namespace vaxo::platform::gl {
namespace {

TEST(GlContext, SurfacelessCoreContextClearsAnOffscreenTarget) {
    auto context = GlContext::CreateSurfaceless(4, 5);
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_EQ(version.rfind("4.", 0), 0u) << version;

    GLuint texture = 0, framebuffer = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    // Direct state access calls such as this one are core from GL 4.5, the version asked for
    // above.
    glTextureStorage2D(texture, 1, GL_RGBA8, 2, 2);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::uint8_t pixel[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

TEST(GlContext, CanBeReleasedAndMadeCurrentAgain) {
    auto context = GlContext::CreateSurfaceless();
    context->ReleaseCurrent();
    context->MakeCurrent();
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_EQ(major, 4);
}

TEST(GlContext, DestroyingOneContextLeavesAnotherUsable) {
    // The second context dies at its closing brace, so the first must be made current again before
    // it is queried.
    auto first = GlContext::CreateSurfaceless();
    { auto second = GlContext::CreateSurfaceless(); }
    first->MakeCurrent();
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlContext, ImpossibleVersionIsReportedNotCrashed) {
    try {
        GlContext::CreateSurfaceless(9, 9);
        FAIL() << "a 9.9 context was made";
    } catch (const std::runtime_error& e) {
        // The message has to name the EGL call that refused the version.
        EXPECT_NE(std::string(e.what()).find("eglCreateContext"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace vaxo::platform::gl
