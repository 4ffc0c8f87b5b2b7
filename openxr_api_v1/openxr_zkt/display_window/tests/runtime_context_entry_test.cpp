// The runtime's context in an application's share group reads what the application has just
// rendered, frame after frame, though the application's work is only fenced at the entry.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <functional>
#include <memory>

#include "glx_application.hpp"
#include "platform/gl/current_context.hpp"
#include "platform/gl/gl_context.hpp"
#include "platform/gl/shared_context.hpp"
#include "virtual_display.hpp"

namespace vaxo::openxr {
namespace {

// Large enough that the draw may still be running when the runtime reads, which is the situation
// under test.
constexpr int kTextureSize = 1024;
constexpr int kFrames = 40;

// The application's frame: a full-target draw of one colour, left queued (no finish, no flush).
class ApplicationFrame {
public:
    // Needs the application's context to be current, as does the destructor.
    ApplicationFrame() {
        glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
        glTextureStorage2D(texture_, 1, GL_RGBA8, kTextureSize, kTextureSize);
        glCreateFramebuffers(1, &framebuffer_);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, texture_, 0);
        glCreateVertexArrays(1, &vertexArray_);
        // Vertex numbers 0, 1 and 2 become (-1, -1), (3, -1) and (-1, 3), one triangle that covers
        // the whole target. No vertex buffer is needed, though the core profile still wants a
        // vertex array bound.
        const char* vertex = "#version 450 core\n"
                             "void main() { gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0,"
                             " gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0); }\n";
        const char* fragment = "#version 450 core\nlayout(location = 0) uniform float level;\n"
                               "layout(location = 0) out vec4 colour;\n"
                               "void main() { colour = vec4(level, 1.0 - level, 0.5, 1.0); }\n";
        program_ = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &vertex);
        fragment_ = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &fragment);
        glCreateProgramPipelines(1, &pipeline_);
        glUseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, program_);
        glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, fragment_);
    }
    ~ApplicationFrame() {
        glDeleteProgramPipelines(1, &pipeline_);
        glDeleteProgram(program_);
        glDeleteProgram(fragment_);
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
    }
    void Render(int level) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, kTextureSize, kTextureSize);
        // A program set with glUseProgram takes precedence over a bound pipeline, so it is cleared
        // first.
        glUseProgram(0);
        glBindProgramPipeline(pipeline_);
        // Addresses the fragment program directly by location 0, so it need not be current. Level
        // 20 is stored as red 20 and green 235.
        glProgramUniform1f(fragment_, 0, float(level) / 255.0f);
        glBindVertexArray(vertexArray_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    GLuint Texture() const { return texture_; }

private:
    GLuint texture_ = 0, framebuffer_ = 0, vertexArray_ = 0, program_ = 0, fragment_ = 0, pipeline_ = 0;
};

struct EntryCase {
    const char* name;
    bool glx;  // false: a surfaceless EGL application
};

TEST(RuntimeContextEntry, TheRuntimeReadsEveryFrameTheApplicationJustRendered) {
    for (const EntryCase& c : {EntryCase{"Xlib application", true}, EntryCase{"EGL application", false}}) {
        SCOPED_TRACE(c.name);
        // Declared in this order so that the runtime's context is destroyed before the
        // application's contexts it shares with.
        std::unique_ptr<testing::GlxApplication> glxApplication;
        std::unique_ptr<platform::gl::GlContext> eglApplication;
        std::unique_ptr<platform::gl::SharedContext> runtime;
        if (c.glx) {
            const std::string display = testing::VirtualDisplay::Shared().Name();
            if (display.empty()) GTEST_SKIP() << "Xvfb is not available";
            glxApplication = std::make_unique<testing::GlxApplication>(display);
            auto& w = *glxApplication->window;
            runtime = platform::gl::SharedContext::CreateGlx(
                {w.NativeDisplay(), w.NativeFramebufferConfig(), w.Handle(), glxApplication->context->NativeContext()});
        } else {
            eglApplication = platform::gl::GlContext::CreateSurfaceless(4, 5);
            const auto handles = eglApplication->Handles();
            runtime = platform::gl::SharedContext::CreateEgl({handles.display, handles.config, handles.context});
        }
        const void* applicationContext = platform::gl::GetCurrentContext().context;
        // Declared after the contexts, so its GL objects are deleted while the application's
        // context still exists.
        ApplicationFrame frame;
        int stale = 0;
        for (int f = 0; f < kFrames; ++f) {
            // Rises from 20 to 20 + 5 * 39 = 215, so it stays within a byte and differs from the
            // previous frame by 5, enough for an exact comparison to reveal an old frame.
            const int level = 20 + 5 * f;
            frame.Render(level);
            // Lasts until the end of the loop body, so the next Render runs in the application's
            // context again. It has to follow Render, because entering is the point at which the
            // application's queued work is fenced.
            const platform::gl::SharedContextSection section(*runtime);
            ASSERT_TRUE(section.entered);
            // The far corner is the last the rasteriser reaches.
            unsigned char texel[4] = {};
            // Reads the single texel at (1023, 1023) straight from the texture, without binding it
            // or a framebuffer; `sizeof texel` limits what may be written.
            glGetTextureSubImage(frame.Texture(), 0, kTextureSize - 1, kTextureSize - 1, 0, 1, 1, 1, GL_RGBA,
                                 GL_UNSIGNED_BYTE, sizeof texel, texel);
            // Counted rather than asserted, so the result tells how many of the 40 frames were
            // read too early.
            if (texel[0] != level || texel[1] != 255 - level) ++stale;
        }
        EXPECT_EQ(stale, 0) << "frames read before the application's rendering was done";
        // The application's context is current again after each section.
        if (!c.glx) {
            EXPECT_EQ(platform::gl::GetCurrentContext().context, applicationContext);
        }
    }
}

}  // namespace
}  // namespace vaxo::openxr
