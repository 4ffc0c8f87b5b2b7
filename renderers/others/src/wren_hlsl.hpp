#pragma once
// The Wren pixel programs in HLSL, shared by Direct3D 11 and OpenGL. On Direct3D 11 they read
// the screen vertex program of screen_vertex_hlsl.hpp (its viewport is the output area, its
// last word the separate-views flag). On OpenGL they read TEXCOORD0 of the OpenGL screen vertex
// program for both places, their blocks sit one binding higher and their samplers from
// location 3.
// split_side_by_side: the side block {side: 1 left half, 0 right half}, t0 the image.
// xgl_plan_a: the fitted block, then {0, mono, blend, 0} (OpenGL: {mono}), t0 left, t1 right.
// xgl_plan_a_with_homography: one block, the fitted block then the left and right
// homographies, t0 left, t1 right. Direct3D 11 binds these passes without a sampler, so they
// read texels with Load: the nearest texel, clamped at the edges. The weaving is the one
// wren_weaving.hpp describes.
#include <string>

#include "pixel_input_hlsl.hpp"
#include "screen_vertex_hlsl.hpp"

namespace vaxo::zorq::wren_renderer {

// After the Direct3D 11 input of screen_vertex_hlsl.hpp.
inline constexpr char kD3d11ImageTexcoordHlsl[] = R"(
float2 ImageTexcoord(VsToPs input) { return input.imageTexcoord; }
)";

// After the OpenGL screen input of pixel_input_hlsl.hpp.
inline constexpr char kOpenglImageTexcoordHlsl[] = R"(
float2 ImageTexcoord(VsToPs input) { return input.texcoord; }
)";

// After its block `sideWords`.
inline constexpr char kSplitSideBySideBodyHlsl[] = R"(
Texture2D sideBySide : register(t0);
float4 main(VsToPs input) : SV_Target {
    bool left = asint(sideWords.x) != 0;
    float2 uv = ImageTexcoord(input);
    return LoadNearest(sideBySide, float2((left ? 0.0 : 0.5) + 0.5 * uv.x, uv.y));
}
)";

// Needs the 400-byte block as `float4 xgl[25]`, and defines the fit (at word 26 unless the
// program defines FIT_WORD first) and the weave.
inline constexpr char kWeavingHlsl[] = R"(
float Word(int i) { return xgl[i / 4][i % 4]; }
static const float4 kBlack = float4(0.0, 0.0, 0.0, 1.0);
#ifndef FIT_WORD
#define FIT_WORD 26
#endif
static const int kFitWord = FIT_WORD;
Texture2D leftEye : register(t0);
Texture2D rightEye : register(t1);
bool FittedEyePosition(float2 uv, out float2 eye) {
    float2 scale = float2(Word(kFitWord), Word(kFitWord + 1));
    float2 offset = float2(Word(kFitWord + 2), Word(kFitWord + 3));
    eye = (uv - offset) / scale;
    return !(eye.x < 0.0 || eye.x >= 1.0 || eye.y < 0.0 || eye.y >= 1.0);
}
float4 Interleave(float2 uv, float4 l, float4 r) {
    float columns = Word(15), rows = Word(14);
    float subpixelPitch = Word(12), pixelPitch = Word(13);
    float row = floor(uv.y * rows);
    float firstSubpixel = floor(uv.x * columns / 3.0) * 3.0;
    float y = (row + 0.5) * pixelPitch - 0.5 * rows * pixelPitch;
    float yn = (row + 0.5) / rows - 0.5;
    float4 result = kBlack;
    [unroll] for (int c = 0; c < 3; ++c) {
        float k = firstSubpixel + float(c);
        float x = (k + 0.5) * subpixelPitch - 0.5 * columns * subpixelPitch;
        float xn = (k + 0.5) / columns - 0.5;
        float shift = Word(7) / Word(10) * (x - Word(0)) / Word(2);
        float t = (x + Word(9) * y + shift) / (Word(8) * (1.0 + Word(64))) + Word(5) + Word(60) + Word(68) * yn
                  + Word(72) * xn;
        result[c] = frac(t) < 0.5 ? l[c] : r[c];
    }
    return result;
}
)";

inline constexpr char kPlanABodyHlsl[] = R"(
float4 main(VsToPs input) : SV_Target {
    float2 eye;
    if (!FittedEyePosition(input.texcoord, eye)) return kBlack;
    float4 l = LoadNearest(leftEye, eye);
    float4 r = Mono() ? l : LoadNearest(rightEye, eye);
    return Interleave(input.texcoord, l, r);
}
)";

inline constexpr char kPlanAHomographyBodyHlsl[] = R"(
// An eye position through a homography; a point at infinity reads nothing.
float4 LoadWarped(Texture2D image, float4 r0, float4 r1, float4 r2, float2 eye) {
    float3 q = float3(eye, 1.0);
    float w = dot(r2.xyz, q);
    if (w == 0.0) return float4(0.0, 0.0, 0.0, 0.0);
    return LoadNearest(image, float2(dot(r0.xyz, q), dot(r1.xyz, q)) / w);
}
float4 main(VsToPs input) : SV_Target {
    float2 eye;
    if (!FittedEyePosition(input.texcoord, eye)) return kBlack;
    float4 l = LoadWarped(leftEye, leftHomography[0], leftHomography[1], leftHomography[2], eye);
    float4 r = LoadWarped(rightEye, rightHomography[0], rightHomography[1], rightHomography[2], eye);
    return Interleave(input.texcoord, l, r);
}
)";

// Each API's blocks; plan A's also define Mono().
inline constexpr char kSplitSideBlockD3d11Hlsl[] = R"(
cbuffer SplitSide : register(b0) { float4 sideWords; };
)";
inline constexpr char kSplitSideBlockOpenglHlsl[] = R"(
cbuffer SplitSide : register(b1) { float4 sideWords; };
)";

inline constexpr char kPlanABlocksD3d11Hlsl[] = R"(
cbuffer Xgl : register(b0) { float4 xgl[25]; };
cbuffer PlanAFlags : register(b1) { float4 flagWords; };
bool Mono() { return asint(flagWords.y) != 0; }
)";
inline constexpr char kPlanABlocksOpenglHlsl[] = R"(
cbuffer Xgl : register(b1) { float4 xgl[25]; };
cbuffer MonoFlag : register(b2) { float4 monoWords; };
bool Mono() { return asint(monoWords.x) != 0; }
)";

inline constexpr char kPlanAHomographyBlocksD3d11Hlsl[] = R"(
cbuffer XglWithHomography : register(b0) {
    float4 xgl[25];
    float4 leftHomography[3];
    float4 rightHomography[3];
};
)";

inline std::string SplitSideBySidePixelShaderHlsl() {
    return std::string(renderer_parts::kScreenVertexPixelInputHlsl) + kD3d11ImageTexcoordHlsl +
           renderer_parts::kLoadNearestHlsl + kSplitSideBlockD3d11Hlsl +
           kSplitSideBySideBodyHlsl;
}
inline std::string PlanAPixelShaderHlsl() {
    return std::string(renderer_parts::kScreenVertexPixelInputHlsl) + kD3d11ImageTexcoordHlsl +
           renderer_parts::kLoadNearestHlsl + kPlanABlocksD3d11Hlsl +
           kWeavingHlsl + kPlanABodyHlsl;
}
inline std::string PlanAHomographyPixelShaderHlsl() {
    return std::string(renderer_parts::kScreenVertexPixelInputHlsl) + kD3d11ImageTexcoordHlsl +
           renderer_parts::kLoadNearestHlsl + kPlanAHomographyBlocksD3d11Hlsl +
           kWeavingHlsl + kPlanAHomographyBodyHlsl;
}

}  // namespace vaxo::zorq::wren_renderer
