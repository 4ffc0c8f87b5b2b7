/*
 * Turns one HLSL pixel program into two OpenGL fragment programs, one for each colour form, and
 * binds the right one with its inputs for a draw. The constructor makes the programs and two
 * uniform buffers, Bind refills both buffers on each call, and the destructor deletes them all.
 * Every step issues GL calls, so the same context, or one sharing its objects, must be current
 * throughout.
 */
#include "deviceless_fragment_program.hpp"

#include <array>

#include "deviceless_hlsl.hpp"
#include "gl_program_from_hlsl.hpp"
#include "pixel_input_hlsl.hpp"
#include "stored_colour_programs.hpp"

namespace vaxo::zorq::deviceless_renderer {

namespace {

namespace gl_util = opengl_graphics_utility;

// The same key goes into storing the programs and into creating them in the constructor, so both
// uses must keep naming this constant.
constexpr std::array<std::uint8_t, 4> kSourceKey{0x4f, 0x72, 0x76, 0x61};

// Written in HLSL with the colour processing of the Direct3D programs; it reads TEXCOORD0 where
// the OpenGL screen vertex program writes it. Built in both colour forms; a frame binds the one
// its block needs.
constexpr auto kStoredPrograms = renderer_parts::StoreColourPrograms(kSourceKey, renderer_parts::kScreenPixelInputHlsl,
                                                                     kDevicelessSingleImageHlsl);

// Matches the single float4 the HLSL block declares: 4 bytes of flag and 12 reserved bytes make
// 16.
struct FlagBlock {
    std::int32_t flag = 0;
    std::int32_t reserved[3] = {0, 0, 0};
};
static_assert(sizeof(FlagBlock) == 16);

}  // namespace

DevicelessFragmentProgram::DevicelessFragmentProgram() {
    // The bool doubles as the index: false fills programs_[0] and true programs_[1], the order in
    // which Bind looks them up.
    for (const bool converting : {false, true})
        programs_[converting] =
            renderer_parts::CreateFragmentProgramFromHlsl(kStoredPrograms.For(converting), kSourceKey, kSamplerLocation);
    glGenBuffers(2, uniformBuffers_);
}

DevicelessFragmentProgram::~DevicelessFragmentProgram() {
    glDeleteBuffers(2, uniformBuffers_);
    for (const GLuint program : programs_) glDeleteProgram(program);
}

void DevicelessFragmentProgram::Bind(const DevicelessFragmentInput& in) {
    // Any nonzero setting selects index 1, so a value such as 2 cannot run past the array.
    const GLuint program = programs_[in.colour->colorManagement != 0 ? 1 : 0];
    in.pipeline->UseFragmentProgram(program);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, in.target, 0);
    gl_util::BindTextureUnits(program, {{in.sideBySide, in.sampler, kSamplerLocation}});
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffers_[0]);
    // Each call gives the buffer a new store with the current constants, so draws issued earlier
    // keep the values they were issued with.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(ColourConstants), in.colour, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniformBuffers_[0]);
    const FlagBlock flags{in.flag};
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffers_[1]);
    glBufferData(GL_UNIFORM_BUFFER, sizeof flags, &flags, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, uniformBuffers_[1]);
}

}  // namespace vaxo::zorq::deviceless_renderer
