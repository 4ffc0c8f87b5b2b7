/*
 * Compiles translated GLSL stages, links them into one GL program and notes where each Direct3D
 * register ended up. Link does the GL work and calls Collect for each stage once the link has
 * succeeded, since uniform locations exist only from then on. Collect fills the three lists that
 * callers read to upload constants and bind textures and images. All of this needs a current GL
 * context, as does the destructor.
 */
#include "gl_program.hpp"

#include <algorithm>

namespace vaxo::platform::d3d_gl {
namespace {

GLenum ShaderType(hlsl::Stage stage) {
    switch (stage) {
        case hlsl::Stage::Vertex: return GL_VERTEX_SHADER;
        case hlsl::Stage::Pixel: return GL_FRAGMENT_SHADER;
        case hlsl::Stage::Compute: return GL_COMPUTE_SHADER;
    }
    return GL_VERTEX_SHADER;
}

// Shader and program objects keep their logs alike, behind different entry points.
template <class GetParameter, class GetLog>
std::string InfoLog(GLuint object, GetParameter getParameter, GetLog getLog) {
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating null in the length and reports 0 when there is no log. One byte is
    // the least, so the buffer still ends in a null and c_str below gives an empty string.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    getLog(object, length, nullptr, log.data());
    return log.c_str();
}

}  // namespace

// A failed stage does not end the loop, so errors gathers the logs of all the stages that fail.
// The unique_ptr owns the program from the start, so the early returns delete it.
std::unique_ptr<GlProgram> GlProgram::Link(const std::vector<const hlsl::GlslShader*>& stages, std::string& errors) {
    auto program = std::unique_ptr<GlProgram>(new GlProgram(glCreateProgram()));
    bool compiled = true;
    for (const hlsl::GlslShader* stage : stages) {
        const GLuint shader = glCreateShader(ShaderType(stage->stage));
        const char* text = stage->source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok == GL_TRUE) {
            glAttachShader(program->program_, shader);
        } else {
            errors += InfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
            compiled = false;
        }
        // Attached shaders live until the program goes; a failed one goes now.
        glDeleteShader(shader);
    }
    if (!compiled) return nullptr;
    glLinkProgram(program->program_);
    GLint ok = GL_FALSE;
    glGetProgramiv(program->program_, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        errors += InfoLog(program->program_, glGetProgramiv, glGetProgramInfoLog);
        return nullptr;
    }
    for (const hlsl::GlslShader* stage : stages) program->Collect(*stage);
    return program;
}

GlProgram::~GlProgram() { glDeleteProgram(program_); }

void GlProgram::Collect(const hlsl::GlslShader& shader) {
    for (const auto& cb : shader.constantBuffers) {
        // The location is -1 for a uniform that is not active in the linked program.
        const GLint location = glGetUniformLocation(program_, cb.uniform.c_str());
        // A buffer the driver optimised away needs no upload.
        if (location >= 0) constantBuffers_.push_back({shader.stage, cb.reg, location, cb.vec4Count});
    }
    for (const auto& texture : shader.textures) {
        const GLint location = glGetUniformLocation(program_, texture.uniform.c_str());
        if (location < 0) continue;
        // The next free unit is the list's size, so skipped textures leave no gap: if the second
        // of three is inactive, the others get units 0 and 1. The list spans all stages, so the
        // pixel stage goes on where the vertex stage stopped.
        const auto unit = static_cast<GLuint>(textureUnits_.size());
        glProgramUniform1i(program_, location, static_cast<GLint>(unit));
        textureUnits_.push_back({shader.stage, texture.textureReg, texture.samplerReg, unit});
    }
    for (const auto& image : shader.images) {
        const GLint location = glGetUniformLocation(program_, image.uniform.c_str());
        if (location < 0) continue;
        // Image units are numbered apart from texture units, so both start at 0.
        const auto unit = static_cast<GLuint>(imageUnits_.size());
        glProgramUniform1i(program_, location, static_cast<GLint>(unit));
        imageUnits_.push_back({image.reg, unit});
    }
}

}  // namespace vaxo::platform::d3d_gl
