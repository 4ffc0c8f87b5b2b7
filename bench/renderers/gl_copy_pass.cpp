/*
 * Copies a patterned texture into a second one of the same size with a single triangle, as a
 * yardstick for other GL work. The constructor uploads the pattern, picks one of three shader
 * pairs and links it; Run then binds everything it needs and draws, and ReadBack fetches the
 * target. A GL context must be current from construction to destruction. Run only issues commands,
 * so a caller that measures has to wait for them itself.
 */
#include "gl_copy_pass.hpp"

#include <stdexcept>
#include <vector>

namespace vaxo::bench {
namespace {

// One triangle covers the viewport; each fragment fetches its own texel.
constexpr const char* kVertexSource = R"(#version 450 core
void main() { gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0); }
)";
// Fragment coordinates lie at pixel centres, so the conversion to integers drops the half: (10.5,
// 20.5) fetches texel (10, 20), without filtering.
constexpr const char* kFragmentSource = R"(#version 450 core
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 colour;
void main() { colour = texelFetch(source, ivec2(gl_FragCoord.xy), 0); }
)";

// The constants are zeros, so the target still holds the source's texels.
constexpr const char* kBlockFragmentSource = R"(#version 450 core
layout(binding = 0) uniform sampler2D source;
layout(binding = 0, std140) uniform Constants { vec4 rows[4]; };
layout(location = 0) out vec4 colour;
void main() { colour = texelFetch(source, ivec2(gl_FragCoord.xy), 0) + rows[0] + rows[1] + rows[2] + rows[3]; }
)";
// The vertex program reads the block once per vertex and passes it on as four rows. With flat
// inputs nothing is interpolated, so each fragment receives the values of one vertex unchanged.
constexpr const char* kFlatVertexSource = R"(#version 450 core
layout(binding = 0, std140) uniform Constants { vec4 rows[4]; };
layout(location = 0) flat out vec4 flatRows[4];
void main() {
    flatRows = rows;
    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";
// The array occupies locations 0 to 3, and its type and location must match the output of
// kFlatVertexSource or the program will not link.
constexpr const char* kFlatFragmentSource = R"(#version 450 core
layout(binding = 0) uniform sampler2D source;
layout(location = 0) flat in vec4 flatRows[4];
layout(location = 0) out vec4 colour;
void main() {
    colour = texelFetch(source, ivec2(gl_FragCoord.xy), 0) + flatRows[0] + flatRows[1] + flatRows[2] + flatRows[3];
}
)";

struct StageSources {
    const char* vertex;
    const char* fragment;
};
StageSources SourcesOf(CopyConstants constants) {
    switch (constants) {
        case CopyConstants::FragmentBlock: return {kVertexSource, kBlockFragmentSource};
        case CopyConstants::FlatInputs: return {kFlatVertexSource, kFlatFragmentSource};
        // None leaves the switch for the plain pair below, which also gives every other value a
        // defined result.
        case CopyConstants::None: break;
    }
    return {kVertexSource, kFragmentSource};
}

GLuint Stage(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    // The compile status is not read here: a shader that failed to compile makes the link fail,
    // and the constructor checks that.
    glCompileShader(shader);
    return shader;
}

GLuint Texture(int width, int height, const void* texels) {
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, width, height);
    // Null leaves the contents undefined, which suits the target because the pass overwrites every
    // texel.
    if (texels) glTextureSubImage2D(texture, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    return texture;
}

}  // namespace

GlCopyPass::GlCopyPass(int width, int height, CopyConstants constants) : width_(width), height_(height) {
    std::vector<unsigned char> texels(std::size_t(4) * width * height);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    source_ = Texture(width, height, texels.data());
    target_ = Texture(width, height, nullptr);
    glCreateFramebuffers(1, &framebuffer_);
    glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, target_, 0);
    glCreateVertexArrays(1, &vertexArray_);
    program_ = glCreateProgram();
    const StageSources sources = SourcesOf(constants);
    const GLuint stages[] = {Stage(GL_VERTEX_SHADER, sources.vertex), Stage(GL_FRAGMENT_SHADER, sources.fragment)};
    for (const GLuint stage : stages) glAttachShader(program_, stage);
    glLinkProgram(program_);
    // The shaders stay attached, so GL only marks them now and frees them together with the
    // program.
    for (const GLuint stage : stages) glDeleteShader(stage);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) throw std::runtime_error("the copy pass does not link");
    // Sixteen floats make 64 bytes, the std140 size of the four vec4 rows. The buffer is created
    // and bound for the plain form too, whose shaders do not read it.
    const float zeros[16] = {};
    glCreateBuffers(1, &constants_);
    glNamedBufferStorage(constants_, sizeof zeros, zeros, 0);
}

GlCopyPass::~GlCopyPass() {
    glDeleteBuffers(1, &constants_);
    glDeleteProgram(program_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteFramebuffers(1, &framebuffer_);
    const GLuint textures[] = {source_, target_};
    glDeleteTextures(2, textures);
}

void GlCopyPass::Run() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
    // Blending left on by other code in this context would mix the source with the old target.
    glDisable(GL_BLEND);
    glUseProgram(program_);
    glBindTextureUnit(0, source_);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, constants_);
    // The core profile needs a bound vertex array even though the triangle has no attributes and
    // comes from gl_VertexID alone.
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlCopyPass::ReadBack(std::vector<std::uint8_t>& out) const {
    // Four bytes per texel, 8,294,400 for 1920 x 1080. Rows are multiples of four bytes, so the
    // default pack alignment adds no padding.
    out.resize(std::size_t(width_) * std::size_t(height_) * 4);
    glGetTextureImage(target_, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
}

}  // namespace vaxo::bench
