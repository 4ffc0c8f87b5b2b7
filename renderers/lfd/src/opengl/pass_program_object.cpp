#include <algorithm>
#include <array>
#include <stdexcept>
#include <tuple>

#include "lfd/opengl_pass_programs.hpp"
#include "platform/hlsl/flat_constants.hpp"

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

std::string_view VertexSource(VertexStage stage) {
    return stage == VertexStage::Screen ? gl_util::ScreenVertexSource() : gl_util::TexcoordVertexSource();
}

// The pass's blocks as flat inputs filled by a vertex program of its own; both programs, or
// none where the blocks do not move or the driver refuses the pair.
std::pair<GLuint, GLuint> FlatConstantPrograms(const PassProgramSpec& spec, const std::string& fragment) {
    if (spec.vertex == VertexStage::None) return {0, 0};
    const auto flat = platform::hlsl::MoveConstantsToFlatInputs(
        VertexSource(spec.vertex), fragment, platform::hlsl::MaxVaryingVectorsOfCurrentContext());
    if (!flat) return {0, 0};
    GLuint vertex = 0;
    try {
        vertex = gl_util::CreateShaderProgram(GL_VERTEX_SHADER, flat->vertex);
        return {vertex, gl_util::CreateShaderProgram(GL_FRAGMENT_SHADER, flat->fragment)};
    } catch (const std::runtime_error&) {
        glDeleteProgram(vertex);
        return {0, 0};
    }
}

}  // namespace

PassProgramObject::PassProgramObject(PassProgram pass, ColourStep step) : spec_(GetPassProgramSpec(pass)) {
    const std::string source = GeneratePassSource(spec_, step);
    std::tie(vertexProgram_, program_) = FlatConstantPrograms(spec_, source);
    if (program_ == 0) program_ = gl_util::CreateShaderProgram(spec_.stage, source);
    AssignSamplerUnits(program_);
    // A block that moved is read by the vertex program, one that did not fit by the fragment one.
    for (std::size_t i = 0; i < spec_.blockCount; ++i) {
        const GLuint binding = kFirstBlockBinding + spec_.registers[i];
        const GLsizeiptr bytes = std::max(BlockBytesAt(program_, binding),
                                          vertexProgram_ != 0 ? BlockBytesAt(vertexProgram_, binding) : 0);
        blockBytes_[i] = std::min(bytes, GLsizeiptr(kMaxBlockBytes));
    }
    if (spec_.blockCount > 0) glGenBuffers(static_cast<GLsizei>(spec_.blockCount), buffers_.data());
}

PassProgramObject::~PassProgramObject() {
    glDeleteProgram(program_);
    if (vertexProgram_ != 0) glDeleteProgram(vertexProgram_);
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
    if (vertexProgram_ != 0) parameters.pipeline->UseVertexProgram(vertexProgram_);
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
