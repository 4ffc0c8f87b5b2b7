/*
 * Compiles translated GLSL stages, links them and records where their Direct3D registers landed,
 * so that constants and textures can be bound by register later. Link first tries a rewritten pair
 * that passes constants as flat inputs, then the pair as given; it and LinkCompute both end in
 * LinkStages, which compiles, attaches, links and then collects the locations. A GL context must
 * be current throughout, and UploadConstantRegisters also needs the program to be in use.
 */
#include "gl_program.hpp"

#include <algorithm>
#include <cstring>

#include "platform/hlsl/flat_constants.hpp"

namespace vaxo::platform::d3d_gl {
namespace {

// Shaders and programs keep their logs the same way, through different entry points.
template <class GetParameter, class GetLog>
std::string InfoLog(GLuint object, GetParameter getParameter, GetLog getLog) {
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the terminating zero and is 0 when there is no log. At least one
    // character is allocated, so the result is then an empty string, and returning through c_str()
    // drops the terminator.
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
    errors += InfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(shader);
    // GL never names a shader 0, so 0 can mark a failed stage.
    return 0;
}

GLenum ShaderType(hlsl::Stage stage) {
    switch (stage) {
        case hlsl::Stage::Vertex: return GL_VERTEX_SHADER;
        case hlsl::Stage::Pixel: return GL_FRAGMENT_SHADER;
        case hlsl::Stage::Compute: return GL_COMPUTE_SHADER;
    }
    return GL_VERTEX_SHADER;
}

}  // namespace

// The pixel shader's constant buffers go in as flat inputs where they fit (their uniforms then
// live in the vertex stage, under the same names); a pair the driver will not link that way is
// linked as written.
std::unique_ptr<GlProgram> GlProgram::Link(const hlsl::GlslShader& vertex, const hlsl::GlslShader& pixel,
                                           std::string& errors) {
    if (const auto flat = hlsl::MoveConstantsToFlatInputs(vertex.source, pixel.source, hlsl::MaxVaryingVectorsOfCurrentContext())) {
        hlsl::GlslShader flatVertex = vertex, flatPixel = pixel;
        flatVertex.source = flat->vertex;
        flatPixel.source = flat->fragment;
        // The log of a failed flat attempt is dropped: the caller sees errors only from the pair
        // as written.
        std::string flatErrors;
        if (auto program = LinkStages({&flatVertex, &flatPixel}, flatErrors)) return program;
    }
    return LinkStages({&vertex, &pixel}, errors);
}

std::unique_ptr<GlProgram> GlProgram::LinkCompute(const hlsl::GlslShader& compute, std::string& errors) {
    return LinkStages({&compute}, errors);
}

std::unique_ptr<GlProgram> GlProgram::LinkStages(std::initializer_list<const hlsl::GlslShader*> shaders,
                                                 std::string& errors) {
    std::vector<GLuint> stages;
    // Both stages are compiled before the result is judged, so errors gathers the logs of both
    // when both fail.
    for (const hlsl::GlslShader* shader : shaders)
        stages.push_back(CompileStage(ShaderType(shader->stage), shader->source, errors));
    const bool compiled = std::find(stages.begin(), stages.end(), 0u) == stages.end();
    // The wrapper owns the program from here on, so a failed link below deletes it through the
    // destructor.
    auto program = compiled ? std::unique_ptr<GlProgram>(new GlProgram(glCreateProgram())) : nullptr;
    for (const GLuint stage : stages) {
        if (program) glAttachShader(program->program_, stage);
        // Deleting an attached shader only marks it; GL frees it together with the program. If a
        // stage failed, this releases the ones that compiled, and GL ignores the 0.
        glDeleteShader(stage);
    }
    if (!program) return nullptr;
    glLinkProgram(program->program_);
    GLint ok = GL_FALSE;
    glGetProgramiv(program->program_, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        errors += InfoLog(program->program_, glGetProgramiv, glGetProgramInfoLog);
        return nullptr;
    }
    // Uniform locations exist only after a successful link.
    for (const hlsl::GlslShader* shader : shaders) program->Collect(*shader);
    return program;
}

GlProgram::~GlProgram() {
    if (program_ != 0) glDeleteProgram(program_);
}

void GlProgram::Collect(const hlsl::GlslShader& shader) {
    for (const auto& cb : shader.constantBuffers) {
        const GLint location = glGetUniformLocation(program_, cb.uniform.c_str());
        // A buffer the driver optimised away needs no upload.
        if (location >= 0) constantBuffers_.push_back({shader.stage, cb.reg, location, cb.vec4Count, cb.element});
    }
    for (const auto& texture : shader.textures) {
        const GLint location = glGetUniformLocation(program_, texture.uniform.c_str());
        if (location < 0) continue;
        // Units count up across the stages, so a vertex and a pixel texture never share one: after
        // two vertex textures the first pixel texture gets unit 2. Textures without a location use
        // up no number.
        const auto unit = static_cast<GLuint>(textureUnits_.size());
        // The unit is stored in the program itself and needs no glUseProgram, nor setting again
        // per draw.
        glProgramUniform1i(program_, location, static_cast<GLint>(unit));
        textureUnits_.push_back({shader.stage, texture.textureReg, texture.samplerReg, unit});
    }
    images_.insert(images_.end(), shader.images.begin(), shader.images.end());
}

void UploadConstantRegisters(const GlProgram::ConstantBuffer& cb, std::span<const std::byte> bytes) {
    // 32-bit words, handed to GL as the element type the uniform array was declared with.
    std::vector<std::uint32_t> registers(std::size_t(cb.vec4Count) * 4, 0u);
    // Bytes beyond the declared array are cut off. With vec4Count 2, a 20-byte buffer fills five
    // words and leaves the last three at 0.
    std::memcpy(registers.data(), bytes.data(), std::min(bytes.size(), registers.size() * sizeof(registers[0])));
    const auto count = GLsizei(cb.vec4Count);
    // The call must match the declared type: GL rejects glUniform4fv on an integer array and
    // leaves the uniform unchanged.
    switch (cb.element) {
        case hlsl::ConstantBufferSlot::Element::Float:
            glUniform4fv(cb.location, count, reinterpret_cast<const GLfloat*>(registers.data()));
            break;
        case hlsl::ConstantBufferSlot::Element::Int:
            glUniform4iv(cb.location, count, reinterpret_cast<const GLint*>(registers.data()));
            break;
        case hlsl::ConstantBufferSlot::Element::Uint: glUniform4uiv(cb.location, count, registers.data()); break;
    }
}

}  // namespace vaxo::platform::d3d_gl
