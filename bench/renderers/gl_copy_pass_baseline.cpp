// The bare baseline beside every renderer frame: one full-screen GL pass that copies a texture
// of the frame's size into another, on a surfaceless Mesa context, finished with glFinish. The
// "read_back" form also reads the target back, as the Direct3D frames here end with a read-back
// of theirs (their GL work runs on the device's own context, which only a read-back waits for).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gl/gl_context.hpp"

namespace {

// Vertex ids 0, 1 and 2 give the corners (0, 0), (2, 0) and (0, 2), which scale to (-1, -1), (3,
// -1) and (-1, 3). This one triangle covers the whole viewport, with no diagonal seam as two
// triangles would have.
constexpr char kVertex[] = R"(#version 450
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";
// Source and target have equal sizes, so each fragment's own integer position is a valid texel to
// fetch. Binding 0 is the unit that Draw fills.
constexpr char kFragment[] = R"(#version 450
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 colour;
void main() { colour = texelFetch(source, ivec2(gl_FragCoord.xy), 0); }
)";

GLuint Stage(GLenum type, const char* text) {
    // This call compiles and links a separable program holding one stage, so a compile error also
    // shows up as a failed link.
    const GLuint program = glCreateShaderProgramv(type, 1, &text);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) throw std::runtime_error("copy pass does not link");
    return program;
}

// Needs a current GL context for its whole life, since the destructor makes GL calls too.
class CopyPass {
public:
    CopyPass(GLsizei width, GLsizei height) : width_(width), height_(height) {
        glCreateTextures(GL_TEXTURE_2D, 2, textures_);
        for (GLuint t : textures_) glTextureStorage2D(t, 1, GL_RGBA8, width, height);
        std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
        // Only the first texture is filled; the second becomes the colour attachment, and each
        // draw overwrites it completely.
        glTextureSubImage2D(textures_[0], 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glCreateFramebuffers(1, &framebuffer_);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, textures_[1], 0);
        glCreateVertexArrays(1, &vertexArray_);
        vertex_ = Stage(GL_VERTEX_SHADER, kVertex);
        fragment_ = Stage(GL_FRAGMENT_SHADER, kFragment);
        // The pipeline joins the two single-stage programs, so no common link step is needed.
        glCreateProgramPipelines(1, &pipeline_);
        glUseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, vertex_);
        glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, fragment_);
    }
    ~CopyPass() {
        glDeleteProgramPipelines(1, &pipeline_);
        glDeleteProgram(vertex_);
        glDeleteProgram(fragment_);
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(2, textures_);
    }
    void Draw() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
        // A bound pipeline takes effect only while no program is in use through glUseProgram, and
        // nothing in this benchmark calls that.
        glBindProgramPipeline(pipeline_);
        glBindVertexArray(vertexArray_);
        glBindTextureUnit(0, textures_[0]);
        glViewport(0, 0, width_, height_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    void ReadBack(std::vector<std::uint8_t>& out) {
        out.resize(std::size_t(width_) * height_ * 4);
        glGetTextureImage(textures_[1], 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    }

private:
    GLsizei width_, height_;
    GLuint textures_[2] = {0, 0};
    GLuint framebuffer_ = 0, vertexArray_ = 0, vertex_ = 0, fragment_ = 0, pipeline_ = 0;
};

void BM_GlCopyPass(benchmark::State& state) {
    auto context = vaxo::platform::gl::GlContext::CreateSurfaceless(4, 5);
    const bool readBack = state.range(2) != 0;
    {
        // The inner scope deletes the pass's GL objects while the context, declared before it,
        // still exists.
        CopyPass pass(GLsizei(state.range(0)), GLsizei(state.range(1)));
        // Kept across iterations so that only the first read-back allocates; later resizes find
        // the size unchanged.
        std::vector<std::uint8_t> pixels;
        pass.Draw();
        glFinish();
        for (auto _ : state) {
            pass.Draw();
            // Each branch waits for the draw: the read-back cannot return texels that are not yet
            // written, so it needs no glFinish as well.
            if (readBack)
                pass.ReadBack(pixels);
            else
                glFinish();
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
// The two products keep each width with its own height and give four runs, with and without
// read-back at each size.
BENCHMARK(BM_GlCopyPass)
    ->ArgNames({"width", "height", "read_back"})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->ArgsProduct({{3840}, {2160}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
