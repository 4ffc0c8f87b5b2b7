// An OpenGL application's submits through the C API against a real trackd: the frame reaches the
// target, and the application's GL state is as it left it afterwards.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/gl/gl_context.hpp"
#include "support/gl_application_state.hpp"
#include "support/session_helpers.hpp"

namespace session_test {
namespace {

namespace testing = vaxo::zorq::testing;

constexpr GLsizei kSize = 16;

// Uses the calls that name the texture directly, so nothing is bound on the way. They need a
// current context of OpenGL 4.5, and the data must hold kSize * kSize * 4 = 1024 bytes.
GLuint MakeTexture(const std::vector<std::uint8_t>& rgba) {
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, kSize, kSize);
    glTextureSubImage2D(texture, 0, 0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return texture;
}

TEST(OpenglSubmit, TheApplicationsStateSurvivesEverySubmit) {
    DevicelessEnvironment environment;
    const DeviceEnumerationRecord device = environment.device();
    XrSession* session = nullptr;
    ASSERT_EQ(vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session), 0);
    ASSERT_EQ(vaxo_zorqBeginSession(session), 0);
    ASSERT_TRUE(waitForState(session, kSessionRunning, environment));
    {
        auto context = vaxo::platform::gl::GlContext::CreateSurfaceless(4, 5);
        std::vector<std::uint8_t> green(4u * kSize * kSize, 0);
        // Starts at the green byte of the first pixel and steps one pixel at a time; i + 2 is that
        // pixel's alpha. The last step has i = 1021 and writes alpha at 1023, the final byte.
        // Pixels become 0, 200, 0, 255.
        for (std::size_t i = 1; i < green.size(); i += 4) green[i] = 200, green[i + 2] = 255;
        const GLuint image = MakeTexture(green);
        // The target starts as zeros, so green found in it later can have come from a submit
        // alone.
        const GLuint target = MakeTexture(std::vector<std::uint8_t>(green.size(), 0));
        {
            const testing::GlApplicationState application;
            // Taken after the application object exists, so that the baseline includes the state
            // it has set up.
            const testing::GlStateSnapshot before = testing::TakeGlStateSnapshot();
            // The second round checks submits that follow earlier ones. The snapshot is compared
            // after each call, so a difference points to the submit that caused it.
            for (int frame = 0; frame < 2; ++frame) {
                ASSERT_EQ(vaxo_zorqSubmitOpengl(session, image, 0, target), 0);
                testing::GlStateSnapshot now = testing::TakeGlStateSnapshot();
                EXPECT_EQ(now, before) << testing::GlStateDifferences(before, now);
                ASSERT_EQ(vaxo_zorqSubmitMultiPassOpengl(session, image, image, 0, target), 0);
                now = testing::TakeGlStateSnapshot();
                EXPECT_EQ(now, before) << testing::GlStateDifferences(before, now);
            }
        }
        std::vector<std::uint8_t> drawn(green.size());
        glGetTextureImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(drawn.size()), drawn.data());
        // Byte 1 is the first pixel's green, 0 before and 200 in the source. The loose bound asks
        // whether the frame arrived, not for its exact colour.
        EXPECT_GT(drawn[1], 100) << "the frame did not reach the target";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The session's renderers go while the context is still current.
        EXPECT_EQ(vaxo_zorqEndSession(session), 0);
        glDeleteTextures(1, &image);
        glDeleteTextures(1, &target);
    }
    EXPECT_EQ(vaxo_zorqDestroySession(&session), 0);
}

}  // namespace
}  // namespace session_test
