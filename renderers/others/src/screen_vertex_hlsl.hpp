#pragma once
// The screen vertex program of the Garnet and Wren Direct3D 11 renderers, and the pixel input
// that reads it. Block b0: {viewport width, viewport height, isOpenglSource, a word the program
// does not read} (int bits). TEXCOORD0 is the place in the viewport (row 0 at the top),
// TEXCOORD1 the same place for reading an application image (upside down for an OpenGL
// application's, whose rows are stored bottom first), TEXCOORD2 the viewport size.
namespace vaxo::zorq::renderer_parts {

inline constexpr char kScreenVertexShaderHlsl[] = R"(
cbuffer ScreenConstants : register(b0) {
    float4 screenWords;
};
struct CpuToVs {
    float2 pos : POSITION;
};
struct VsToPs {
    float4 vpos : SV_Position;
    float2 texcoord : TEXCOORD0;
    float2 imageTexcoord : TEXCOORD1;
    float2 outputSize : TEXCOORD2;
};
VsToPs main(CpuToVs input) {
    VsToPs output;
    output.vpos = float4(input.pos, 0.0, 1.0);
    float u = (1.0 + input.pos.x) * 0.5, v = 1.0 - (1.0 + input.pos.y) * 0.5;
    output.texcoord = float2(u, v);
    output.imageTexcoord = float2(u, asint(screenWords.z) != 0 ? 1.0 - v : v);
    output.outputSize = float2(asint(screenWords.x), asint(screenWords.y));
    return output;
}
)";

inline constexpr char kScreenVertexPixelInputHlsl[] = R"(
struct VsToPs {
    float4 vpos : SV_Position;
    float2 texcoord : TEXCOORD0;
    float2 imageTexcoord : TEXCOORD1;
    float2 outputSize : TEXCOORD2;
};
)";

}  // namespace vaxo::zorq::renderer_parts
