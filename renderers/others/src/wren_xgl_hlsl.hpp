#pragma once
// The corrected final pass of the Wren renderers in HLSL, shared by Direct3D 11 and OpenGL. It
// weaves as plan A does (wren_hlsl.hpp), from the colour-managed views, and corrects each
// subpixel as the light-field final pass does: the other eye's crosstalk read at the blur level
// of the subpixel's zone bin, the own level lifted by the dark-region passes, both inverted
// through the deconvolution table. b1: the 852-byte block (the Wren block with the fit, table at
// row 25, tail at row 49, mode at row 53); t0, t1 the colour-managed views, t2-t5 and t6-t9 the
// left and right blur levels 1 to 4, t10 the dark-region lift, t11 the difference table (not
// read), t12 the deconvolution table. Every texture is read with Load (the pass has no sampler).
// Direct3D 11 adds b2 {not from OpenGL, 0, blend, 0}; OpenGL and Direct3D 12 have no blend, and
// Direct3D 12 reads the fit from words 28 to 31.
#include <string>

#include "pixel_input_hlsl.hpp"
#include "screen_vertex_hlsl.hpp"
#include "wren_hlsl.hpp"

namespace vaxo::zorq::wren_renderer {

inline constexpr char kXglBlockHlsl[] = R"(
cbuffer XglBlock : register(b1) {
    float4 xgl[25];
    float4 xglTable[24];  // int32 per row: 12 blur levels, then 12 strengths in tenths
    float4 xglTail[4];    // offset left, offset right, gain left, gain right
    float4 crosstalkRow;  // int32 mode
};
)";

inline constexpr char kXglBlendD3d11Hlsl[] = R"(
cbuffer Flags : register(b2) { int4 flags; };
bool Blend() { return flags.z != 0; }
)";
inline constexpr char kXglNoBlendHlsl[] = R"(
bool Blend() { return false; }
)";

inline constexpr char kXglBodyHlsl[] = R"(
Texture2D colgammaLeft : register(t0);
Texture2D colgammaRight : register(t1);
Texture2D blurLeft1 : register(t2);
Texture2D blurLeft2 : register(t3);
Texture2D blurLeft3 : register(t4);
Texture2D blurLeft4 : register(t5);
Texture2D blurRight1 : register(t6);
Texture2D blurRight2 : register(t7);
Texture2D blurRight3 : register(t8);
Texture2D blurRight4 : register(t9);
Texture2D drBaseUp : register(t10);
Texture2D deconvLut : register(t12);

int Level(float v) { return int(floor(saturate(v) * 255.0 + 0.5)); }

float4 main(VsToPs input) : SV_Target {
    float2 uv;
    if (!FittedEyePosition(input.texcoord, uv)) return kBlack;
    const int mode = asint(crosstalkRow.x);
    // Each eye at full resolution and at the four blur levels, read once for the three subpixels.
    float4 seenAt[2][5];
    seenAt[0][0] = LoadNearest(colgammaLeft, uv);
    seenAt[0][1] = LoadNearest(blurLeft1, uv);
    seenAt[0][2] = LoadNearest(blurLeft2, uv);
    seenAt[0][3] = LoadNearest(blurLeft3, uv);
    seenAt[0][4] = LoadNearest(blurLeft4, uv);
    seenAt[1][0] = LoadNearest(colgammaRight, uv);
    seenAt[1][1] = LoadNearest(blurRight1, uv);
    seenAt[1][2] = LoadNearest(blurRight2, uv);
    seenAt[1][3] = LoadNearest(blurRight3, uv);
    seenAt[1][4] = LoadNearest(blurRight4, uv);
    float4 base = float4(0.0, 0.0, 0.0, 0.0);
    if (mode != 2) base = LoadNearest(drBaseUp, uv);
    float4 woven = kBlack;
    [unroll] for (int c = 0; c < 3; ++c) {
        const float phase = LensPhase(input.texcoord, c);
        const int eye = phase < 0.5 ? 0 : 1, other = 1 - eye;
        const int bin = clamp(int((phase - 0.5 * float(eye)) * 24.0), 0, 11);
        const int level = clamp(asint(xglTable[bin].x), 0, 4);
        const float strength = clamp(float(asint(xglTable[12 + bin].x)) * 0.1, 0.0, 1.0);
        const float own = seenAt[eye][0][c];
        const float seen = seenAt[other][level][c];
        // Mode 0 lifts both eyes alike so that they stay matched; mode 1 lifts each on its own.
        const float lift = mode == 0 ? max(base.x, base.y) : base[eye];
        const float deconvolved = deconvLut.Load(int3(Level(own + lift), Level(seen), 0)).r;
        const float lifted = saturate(own + lift);
        woven[c] = saturate(xglTail[eye].x + xglTail[2 + eye].x * (lifted + strength * (deconvolved - lifted)));
    }
    if (Blend()) woven.a = 0.5 * (seenAt[0][0].a + seenAt[1][0].a);
    return woven;
}
)";

inline std::string XglPixelShaderHlsl() {
    return std::string(renderer_parts::kScreenVertexPixelInputHlsl) + renderer_parts::kLoadNearestHlsl +
           kXglBlockHlsl + kXglBlendD3d11Hlsl + kWeavingHlsl + kXglBodyHlsl;
}
inline std::string XglPixelShaderD3d12Hlsl() {
    return std::string("#define WREN_FIT_WORD 28\n") + renderer_parts::kScreenVertexPixelInputHlsl +
           renderer_parts::kLoadNearestHlsl + kXglBlockHlsl + kXglNoBlendHlsl + kWeavingHlsl + kXglBodyHlsl;
}

}  // namespace vaxo::zorq::wren_renderer
