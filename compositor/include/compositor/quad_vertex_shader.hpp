#pragma once
// The built-in quad vertex shader of both Direct3D utilities: position = (pos, 0, 1) and
// texcoord = ((1 + x) / 2, 1 - (1 + y) / 2), so texture row 0 is the top of the quad.
#include <string_view>

namespace vaxo::zorq::graphics_utility {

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

}  // namespace vaxo::zorq::graphics_utility
