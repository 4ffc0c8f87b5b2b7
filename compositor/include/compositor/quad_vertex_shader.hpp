#pragma once
// The built-in quad vertex shader of both Direct3D utilities: position = (pos, 0, 1) and
// texcoord = ((1 + x) / 2, 1 - (1 + y) / 2), so texture row 0 is the top of the quad.
#include <string_view>

namespace vaxo::zorq::graphics_utility {

// The shader in HLSL, for passes that draw on GL.
inline constexpr std::string_view kQuadVertexShaderHlsl = R"(
struct CpuToVs {
    float2 pos : POSITION;
};
struct VsToPs {
    float4 vpos : SV_Position;
    float2 texcoord : TEXCOORD0;
};
VsToPs main(CpuToVs input) {
    VsToPs output;
    output.vpos = float4(input.pos, 0.0, 1.0);
    output.texcoord = float2((1.0 + input.pos.x) * 0.5, 1.0 - (1.0 + input.pos.y) * 0.5);
    return output;
}
)";

// The same shader as a token of the CPU rasteriser, for the passes that still draw there (their
// pixel programs are C++ functions, and both stages of a draw must run in one place).
inline constexpr std::string_view kQuadVertexShaderSource = "orvane.quad_vs";

// Registers the token's function; safe to call from any thread, any number of times.
void RegisterQuadVertexShader();

}  // namespace vaxo::zorq::graphics_utility
