#include <algorithm>
#include <array>

#include "lfd/opengl_pass_programs.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {

namespace {

// The largest block of any pass (the final pass's, in whole 16-byte rows).
constexpr std::size_t kMaxBlockBytes = 688;
// The final pass reads the most textures: t0 to t12.
constexpr std::size_t kMaxInputs = 13;

bool IsSampler(GLint type) {
    return type == GL_SAMPLER_2D || type == GL_INT_SAMPLER_2D || type == GL_UNSIGNED_INT_SAMPLER_2D;
}

// Calls `use` with two properties of each active resource of one interface of the program.
template <class Use>
void ForEachResource(GLuint program, GLenum interface, std::array<GLenum, 2> properties, Use use) {
    GLint count = 0;
    glGetProgramInterfaceiv(program, interface, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        std::array<GLint, 2> values{};
        glGetProgramResourceiv(program, interface, GLuint(i), 2, properties.data(), 2, nullptr, values.data());
        use(values);
    }
}

// Each sampler uniform reads the unit of its t-register, for the program's life.
void AssignSamplerUnits(GLuint program) {
    ForEachResource(program, GL_UNIFORM, {GL_TYPE, GL_LOCATION}, [&](std::array<GLint, 2> v) {
        if (IsSampler(v[0]) && v[1] >= kFirstSamplerLocation) glProgramUniform1i(program, v[1], v[1] - kFirstSamplerLocation);
    });
}

// The size of the block at `binding`, or 0 when the program has none there.
GLsizeiptr BlockBytesAt(GLuint program, GLuint binding) {
    GLsizeiptr bytes = 0;
    ForEachResource(program, GL_UNIFORM_BLOCK, {GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE}, [&](std::array<GLint, 2> v) {
        if (GLuint(v[0]) == binding) bytes = v[1];
    });
    return bytes;
}

}  // namespace

PassProgramObject::PassProgramObject(PassProgram pass, ColourStep step) : spec_(GetPassProgramSpec(pass)) {
    program_ = gl_util::CreateShaderProgram(spec_.stage, GeneratePassSource(spec_, step));
    AssignSamplerUnits(program_);
    for (std::size_t i = 0; i < spec_.blockCount; ++i)
        blockBytes_[i] = std::min(BlockBytesAt(program_, kFirstBlockBinding + spec_.registers[i]),
                                  GLsizeiptr(kMaxBlockBytes));
    if (spec_.blockCount > 0) glGenBuffers(static_cast<GLsizei>(spec_.blockCount), buffers_.data());
}

PassProgramObject::~PassProgramObject() {
    glDeleteProgram(program_);
    // The second buffer goes before the first.
    for (std::size_t i = spec_.blockCount; i-- > 0;) glDeleteBuffers(1, &buffers_[i]);
}

void PassProgramObject::UploadBlocks(const PassParameters& parameters) const {
    for (std::size_t i = 0; i < spec_.blockCount; ++i) {
        if (blockBytes_[i] == 0) continue;
        // Bytes behind what the caller hands over are sent as zeros.
        std::array<std::byte, kMaxBlockBytes> staging{};
        const auto& source = parameters.blocks[i];
        std::copy_n(source.begin(), std::min(source.size(), std::size_t(blockBytes_[i])), staging.begin());
        // A fresh store each time: rewriting the old one would wait for the draws that read it.
        glBindBuffer(GL_UNIFORM_BUFFER, buffers_[i]);
        glBufferData(GL_UNIFORM_BUFFER, blockBytes_[i], staging.data(), GL_DYNAMIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, kFirstBlockBinding + spec_.registers[i], buffers_[i]);
    }
}

void PassProgramObject::BindInputs(const PassParameters& parameters) const {
    const std::size_t count = std::min(parameters.inputs.size(), kMaxInputs);
    std::array<GLuint, kMaxInputs> samplers{};
    samplers.fill(parameters.sampler);
    glBindTextures(0, GLsizei(count), parameters.inputs.data());
    glBindSamplers(0, GLsizei(count), samplers.data());
}

void PassProgramObject::Bind(const PassParameters& parameters) const {
    parameters.pipeline->UseFragmentProgram(program_);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, parameters.output, 0);
    BindInputs(parameters);
    UploadBlocks(parameters);
}

void PassProgramObject::Dispatch(const PassParameters& parameters) const {
    parameters.pipeline->UseComputeProgram(program_);
    BindInputs(parameters);
    glBindImageTexture(0, parameters.output, 0, GL_FALSE, 0, GL_WRITE_ONLY, spec_.outputFormat);
    UploadBlocks(parameters);
    glDispatchCompute(parameters.groups[0], parameters.groups[1], parameters.groups[2]);
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
}

}  // namespace vaxo::zorq::lfd_renderer_opengl
