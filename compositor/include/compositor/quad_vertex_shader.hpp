#pragma once
// The built-in quad vertex shader of both Direct3D utilities: position = (pos, 0, 1) and, in
// varying 0, texcoord = ((1 + x) / 2, 1 - (1 + y) / 2), so texture row 0 is the top of the quad.
#include <string_view>

namespace vaxo::zorq::graphics_utility {

inline constexpr std::string_view kQuadVertexShaderSource = "orvane.quad_vs";

// Registers the shader's function under its token; safe to call from any thread, any number of times.
void RegisterQuadVertexShader();

}  // namespace vaxo::zorq::graphics_utility
