/*
 * Builds a GL fragment program in one run: the stored text is decoded, translated as a ps_5_0
 * pixel shader and compiled from the resulting GLSL.
 */
#include "gl_program_from_hlsl.hpp"

#include <stdexcept>

#include "compositor/opengl_graphics_utility.hpp"
#include "platform/hlsl/gl_program_source.hpp"

namespace vaxo::zorq::renderer_parts {

GLuint CreateFragmentProgramFromHlsl(std::string_view stored, const std::array<std::uint8_t, 4>& key,
                                     int firstSamplerLocation) {
    namespace gl_util = opengl_graphics_utility;
    const auto translated = platform::hlsl::TranslateForGlProgram(gl_util::DecodeShaderSource(stored, key), "ps_5_0",
                                                                  firstSamplerLocation);
    // Empty GLSL is the sign of failure, so it is tested before GL gets any source.
    if (translated.glsl.empty()) throw std::runtime_error("\n" + translated.errors);
    return gl_util::CreateShaderProgram(GL_FRAGMENT_SHADER, translated.glsl);
}

}  // namespace vaxo::zorq::renderer_parts
