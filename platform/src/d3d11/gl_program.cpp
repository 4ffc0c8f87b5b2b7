/*
 * Compiles a translated vertex and pixel shader pair, links them and records where their constant
 * buffers and textures are bound. Link hands back a finished program or null with the logs in
 * errors, and Collect runs once per stage to fill the binding lists. The GL context has to be
 * current throughout, including when a program is destroyed.
 */
#include "gl_program.hpp"

#include <algorithm>

namespace vaxo::platform::d3d11 {
namespace {

// Shaders and programs keep their logs the same way, through different entry points.
template <class GetParameter, class GetLog>
std::string InfoLog(GLuint object, GetParameter getParameter, GetLog getLog) {
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    // Room for at least the terminator, so an object without a log still gives a valid empty
    // string. Returning through c_str() cuts the text at that terminator.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    getLog(object, length, nullptr, log.data());
    return log.c_str();
}

GLuint CompileStage(GLenum type, const std::string& source, std::string& errors) {
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    // Appended, not assigned, so the logs of both stages can be reported together. The result 0
    // tells Link that this stage failed.
    errors += InfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(shader);
    return 0;
}

}  // namespace

std::unique_ptr<GlProgram> GlProgram::Link(const hlsl::GlslShader& vertex, const hlsl::GlslShader& pixel,
                                           std::string& errors) {
    // Both stages are compiled before either result is checked, so one attempt shows the errors of
    // both.
    const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex.source, errors);
    const GLuint fs = CompileStage(GL_FRAGMENT_SHADER, pixel.source, errors);
    if (vs == 0 || fs == 0) {
        // GL ignores the name 0, so the stage that failed needs no test of its own.
        glDeleteShader(vs);
        glDeleteShader(fs);
        return nullptr;
    }
    // Owned from the start, so the early return after a failed link also deletes the GL program.
    auto program = std::unique_ptr<GlProgram>(new GlProgram(glCreateProgram()));
    glAttachShader(program->program_, vs);
    glAttachShader(program->program_, fs);
    glLinkProgram(program->program_);
    // Attached shaders are only marked for deletion here; GL frees them when the program goes.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program->program_, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        errors += InfoLog(program->program_, glGetProgramiv, glGetProgramInfoLog);
        return nullptr;
    }
    // Texture units are numbered in the order of these calls: if the vertex shader uses one
    // texture, it gets unit 0 and the pixel shader's begin at 1.
    program->Collect(vertex);
    program->Collect(pixel);
    return program;
}

GlProgram::~GlProgram() {
    if (program_ != 0) glDeleteProgram(program_);
}

void GlProgram::Collect(const hlsl::GlslShader& shader) {
    for (const auto& cb : shader.constantBuffers) {
        const GLint location = glGetUniformLocation(program_, cb.uniform.c_str());
        // A buffer the driver optimised away needs no upload.
        if (location >= 0) constantBuffers_.push_back({shader.stage, cb.reg, location, cb.vec4Count});
    }
    for (const auto& texture : shader.textures) {
        const GLint location = glGetUniformLocation(program_, texture.uniform.c_str());
        if (location < 0) continue;
        // Taken from the list shared by both stages, so no two textures get the same unit, and
        // inactive ones skipped above leave no gaps.
        const auto unit = static_cast<GLuint>(textureUnits_.size());
        // Sets the uniform directly on the program, without disturbing the one currently in use.
        glProgramUniform1i(program_, location, static_cast<GLint>(unit));
        textureUnits_.push_back({shader.stage, texture.textureReg, texture.samplerReg, unit});
    }
}

}  // namespace vaxo::platform::d3d11
