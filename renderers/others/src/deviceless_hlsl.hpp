#pragma once
// The deviceless pixel programs in HLSL, each after the colour constants of
// colour_constants.hpp and an input of pixel_input_hlsl.hpp.
// The single-image program draws the side-by-side image in t0 over the whole quad; the
// separate-views program (Direct3D 11) fills the quad's left half with the left eye in t1 and
// its right half with the right eye in t2. Both take b1 {second flag, separate-views flag} (int
// bits), not read, and s0.
namespace vaxo::zorq::deviceless_renderer {

inline constexpr char kDevicelessPixelShaderHlsl[] = R"(
cbuffer Flags : register(b1) {
    float4 flagWords;
};
Texture2D sideBySide : register(t0);
Texture2D leftEye : register(t1);
Texture2D rightEye : register(t2);
SamplerState eyeSampler : register(s0);
float4 main(VsToPs input) : SV_Target {
    float2 uv = input.texcoord;
    float4 colour;
    if (uv.x < 0.5)
        colour = leftEye.Sample(eyeSampler, float2(2.0 * uv.x, uv.y));
    else
        colour = rightEye.Sample(eyeSampler, float2(2.0 * uv.x - 1.0, uv.y));
    return ApplyColourConstants(colour);
}
)";

inline constexpr char kDevicelessSingleImageHlsl[] = R"(
cbuffer Flags : register(b1) {
    float4 flagWords;
};
Texture2D sideBySide : register(t0);
SamplerState eyeSampler : register(s0);
float4 main(VsToPs input) : SV_Target {
    return ApplyColourConstants(sideBySide.Sample(eyeSampler, input.texcoord));
}
)";

}  // namespace vaxo::zorq::deviceless_renderer
