#pragma once
// The Garnet pixel programs in HLSL. They follow the colour constants of colour_constants.hpp
// and the nearest-texel read of pixel_input_hlsl.hpp (the renderers' sampler is a point
// sampler), and shade as garnet_constants.hpp describes, from b1 (the homography block),
// t0 side-by-side, t1 left and t2 right. The Direct3D 11 one reads the screen vertex program of
// screen_vertex_hlsl.hpp (the image place as the panel position, the viewport size); the
// OpenGL one reads the OpenGL screen vertex program (after the screen input of
// pixel_input_hlsl.hpp), whose pass covers the target from its origin, so window position over
// texture coordinate is the target size.
namespace vaxo::zorq::garnet_renderer {

inline constexpr char kGarnetShadingHlsl[] = R"(
cbuffer HomographyConstants : register(b1) {
    float4 leftHomography[3];
    float4 rightHomography[3];
    float4 frameWords;  // homography enabled, letter box enabled, separate eye textures, blend
};
Texture2D sideBySide : register(t0);
Texture2D leftEye : register(t1);
Texture2D rightEye : register(t2);
static const float4 kBlack = float4(0.0, 0.0, 0.0, 1.0);

bool ThroughHomography(float4 r0, float4 r1, float4 r2, inout float2 p) {
    float3 q = float3(p, 1.0);
    float w = dot(r2.xyz, q);
    if (w == 0.0) return false;
    p = float2(dot(r0.xyz, q), dot(r1.xyz, q)) / w;
    return true;
}
float2 ThroughLetterBox(float2 p, float2 eyeSize, float2 halfSize) {
    if (!(eyeSize.x > 0.0 && eyeSize.y > 0.0)) return p;
    float eyeAspect = eyeSize.x / eyeSize.y;
    float halfAspect = halfSize.x / halfSize.y;
    if (eyeAspect > halfAspect) {
        float s = halfAspect / eyeAspect;
        p.y = (p.y - (1.0 - s) * 0.5) / s;
    } else if (eyeAspect < halfAspect) {
        float s = eyeAspect / halfAspect;
        p.x = (p.x - (1.0 - s) * 0.5) / s;
    }
    return p;
}
float4 ShadeGarnetPixel(float2 uv, float2 outputSize) {
    bool leftHalf = uv.x < 0.5;
    float2 p = float2(leftHalf ? 2.0 * uv.x : 2.0 * uv.x - 1.0, uv.y);
    if (asint(frameWords.x) != 0) {
        // HLSL evaluates both sides of ?:, so the warp of each half is chosen with if.
        bool valid;
        if (leftHalf)
            valid = ThroughHomography(leftHomography[0], leftHomography[1], leftHomography[2], p);
        else
            valid = ThroughHomography(rightHomography[0], rightHomography[1], rightHomography[2], p);
        if (!valid) return kBlack;
    }
    bool separate = asint(frameWords.z) != 0;
    uint width = 0, height = 0;
    if (!separate)
        sideBySide.GetDimensions(width, height);
    else if (leftHalf)
        leftEye.GetDimensions(width, height);
    else
        rightEye.GetDimensions(width, height);
    float2 eyeSize = float2(float(width) * (separate ? 1.0 : 0.5), float(height));
    if (asint(frameWords.y) != 0) p = ThroughLetterBox(p, eyeSize, outputSize * float2(0.5, 1.0));
    if (p.x < 0.0 || p.x >= 1.0 || p.y < 0.0 || p.y >= 1.0) return kBlack;
    float4 sampled;
    if (!separate)
        sampled = LoadNearest(sideBySide, float2((leftHalf ? 0.0 : 0.5) + 0.5 * p.x, p.y));
    else if (leftHalf)
        sampled = LoadNearest(leftEye, p);
    else
        sampled = LoadNearest(rightEye, p);
    float4 shaded = ApplyColourConstants(sampled);
    return float4(shaded.rgb, asint(frameWords.w) != 0 ? sampled.a : 1.0);
}
)";

// After the Direct3D 11 input of screen_vertex_hlsl.hpp.
inline constexpr char kGarnetD3d11MainHlsl[] = R"(
float4 main(VsToPs input) : SV_Target { return ShadeGarnetPixel(input.imageTexcoord, input.outputSize); }
)";

inline constexpr char kGarnetOpenglMainHlsl[] = R"(
float4 main(VsToPs input) : SV_Target { return ShadeGarnetPixel(input.texcoord, input.vpos.xy / input.texcoord); }
)";

}  // namespace vaxo::zorq::garnet_renderer
