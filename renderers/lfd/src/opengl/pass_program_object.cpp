#include <algorithm>
#include <array>
#include <vector>

#include "lfd/opengl_pass_programs.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {

PassProgramObject::PassProgramObject(PassProgram pass) : spec_(GetPassProgramSpec(pass)) {
    if (spec_.blockCount > 0) glGenBuffers(static_cast<GLsizei>(spec_.blockCount), buffers_.data());
    try {
        program_ = gl_util::CreateShaderProgram(spec_.stage, GeneratePassSource(spec_));
    } catch (...) {
        if (spec_.blockCount > 0) glDeleteBuffers(static_cast<GLsizei>(spec_.blockCount), buffers_.data());
        throw;
    }
}

PassProgramObject::~PassProgramObject() {
    glDeleteProgram(program_);
    // The second buffer goes before the first.
    for (std::size_t i = spec_.blockCount; i-- > 0;) glDeleteBuffers(1, &buffers_[i]);
}

void PassProgramObject::UploadBlocks(const PassParameters& parameters) const {
    for (std::size_t i = 0; i < spec_.blockCount; ++i) {
        const UniformBlockSpec& block = spec_.blocks[i];
        // Bytes behind the block are not constants; they are sent as zeros.
        std::array<std::byte, kMaxUploadBytes> staging{};
        const auto& source = parameters.blocks[i];
        std::copy_n(source.begin(), std::min({source.size(), staging.size(), std::size_t(block.uploadBytes)}),
                    staging.begin());
        glBindBuffer(GL_UNIFORM_BUFFER, buffers_[i]);
        glBufferData(GL_UNIFORM_BUFFER, block.uploadBytes, staging.data(), GL_DYNAMIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, block.binding, buffers_[i]);
    }
}

void PassProgramObject::Bind(const PassParameters& parameters) const {
    parameters.pipeline->UseFragmentProgram(program_);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, parameters.output, 0);
    std::vector<gl_util::TextureUnitBinding> units;
    const std::size_t count = std::min(parameters.inputs.size(), spec_.textures.size());
    for (std::size_t i = 0; i < count; ++i)
        units.push_back({parameters.inputs[i], parameters.sampler, static_cast<GLint>(3 + i)});
    gl_util::BindTextureUnits(program_, units);
    UploadBlocks(parameters);
}

void PassProgramObject::Dispatch(const PassParameters& parameters) const {
    parameters.pipeline->UseComputeProgram(program_);
    // The images are the inputs in unit order and then the output.
    for (std::size_t i = 0; i < spec_.images.size(); ++i) {
        const ImageBinding& image = spec_.images[i];
        const GLuint texture = i + 1 == spec_.images.size() ? parameters.output
                               : i < parameters.inputs.size() ? parameters.inputs[i]
                                                              : 0;
        glBindImageTexture(image.unit, texture, 0, GL_FALSE, 0, image.access, image.format);
    }
    UploadBlocks(parameters);
    glDispatchCompute(parameters.groups[0], parameters.groups[1], parameters.groups[2]);
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
}

}  // namespace vaxo::zorq::lfd_renderer_opengl
