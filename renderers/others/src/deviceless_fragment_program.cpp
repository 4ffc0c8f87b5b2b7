#include "deviceless_fragment_program.hpp"

#include <array>

#include "scrambled_source.hpp"

namespace vaxo::zorq::deviceless_renderer {

namespace {

namespace gl_util = opengl_graphics_utility;
using renderer_parts::Scramble;

constexpr std::array<std::uint8_t, 4> kSourceKey{0x4f, 0x72, 0x76, 0x61};

// The colour processing is the one of the Direct3D programs.
constexpr auto kStoredSource = Scramble(renderer_parts::JoinSource(R"(#version 450
layout(location = 2) in vec2 texcoord;
layout(location = 0) out vec4 colour;
layout(location = 3) uniform sampler2D sideBySide;
layout(std140, binding = 1) uniform DrawFlags {
    int reservedFlag;
};
)", renderer_parts::kColourConstantsGlsl, R"(
void main() {
    colour = ApplyColourConstants(texture(sideBySide, texcoord));
}
)"),
                                        kSourceKey);

struct FlagBlock {
    std::int32_t flag = 0;
    std::int32_t reserved[3] = {0, 0, 0};
};
static_assert(sizeof(FlagBlock) == 16);

}  // namespace

DevicelessFragmentProgram::DevicelessFragmentProgram() {
    program_ = gl_util::CreateShaderProgram(GL_FRAGMENT_SHADER,
                                            gl_util::DecodeShaderSource(kStoredSource.View(), kSourceKey));
    glGenBuffers(2, uniformBuffers_);
}

DevicelessFragmentProgram::~DevicelessFragmentProgram() {
    glDeleteBuffers(2, uniformBuffers_);
    glDeleteProgram(program_);
}

void DevicelessFragmentProgram::Bind(const DevicelessFragmentInput& in) {
    in.pipeline->UseFragmentProgram(program_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, in.target, 0);
    gl_util::BindTextureUnits(program_, {{in.sideBySide, in.sampler, kSamplerLocation}});
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffers_[0]);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(ColourConstants), in.colour, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniformBuffers_[0]);
    const FlagBlock flags{in.flag};
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffers_[1]);
    glBufferData(GL_UNIFORM_BUFFER, sizeof flags, &flags, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, uniformBuffers_[1]);
}

}  // namespace vaxo::zorq::deviceless_renderer
