#pragma once
// The OpenGL renderers' programs are kept as scrambled HLSL, shared with the Direct3D programs:
// unscrambled, translated to GLSL (uniform blocks at their b-registers, samplers from
// `firstSamplerLocation` on) and built as a separable program.
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::renderer_parts {

// Throws std::runtime_error with the compiler's text when the source does not translate, and
// as CreateShaderProgram does when the program does not link.
GLuint CreateFragmentProgramFromHlsl(std::string_view stored, const std::array<std::uint8_t, 4>& key,
                                     int firstSamplerLocation);

}  // namespace vaxo::zorq::renderer_parts
