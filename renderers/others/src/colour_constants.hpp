#pragma once
// Constant block 0 of every deviceless pixel program: the compositor's two colour matrices,
// colour management on/off, the colour-space value and the gamma, in 16-byte rows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "compositor/parameter_records.hpp"

namespace vaxo::zorq::renderer_parts {

struct ColourConstants {
    std::array<std::array<float, 4>, 3> matrix1{};
    std::array<std::array<float, 4>, 3> matrix2{};
    std::int32_t colorManagement = 0;
    std::int32_t colorSpace = 0;
    float gamma = 0.0f;
    std::uint32_t padding = 0;
};
static_assert(sizeof(ColourConstants) == 112);
static_assert(offsetof(ColourConstants, matrix2) == 48);
static_assert(offsetof(ColourConstants, colorManagement) == 96);
static_assert(offsetof(ColourConstants, gamma) == 104);

ColourConstants ColourConstantsFrom(const xr_compositor_if::ConstantBufferParam& setup);

// The same block (register b0, uniform binding 0 on GL) in HLSL, and its processing: with colour
// management on, the colour is decoded with the gamma, taken through matrix 1 and then matrix 2
// (each row: three weights and an offset), clamped and encoded again; alpha passes. The words
// after the matrices are {colour management, colour space, gamma, padding}; a block of floats
// only keeps the layout expressible on GL, so the two ints are read through asint.
// A program built after kColourPassThroughDefine leaves colours unchanged. Renderers build the
// pass-through form for blocks with colour management off (both forms where the block can change
// between frames): a software rasteriser runs the conversion for every pixel even where the
// block turns it off, at three times the cost of the rest of the program.
inline constexpr char kColourPassThroughDefine[] = "#define COLOUR_PASS_THROUGH 1\n";
inline constexpr char kColourConstantsHlsl[] = R"(
cbuffer ColourConstants : register(b0) {
    float4 matrix1[3];
    float4 matrix2[3];
    float4 colourWords;
};
float3 Transform(float4 r0, float4 r1, float4 r2, float3 c) {
    float4 c1 = float4(c, 1.0);
    return float3(dot(r0, c1), dot(r1, c1), dot(r2, c1));
}
float4 ApplyColourConstants(float4 c) {
#ifndef COLOUR_PASS_THROUGH
    if (asint(colourWords.x) != 0) {
        float gamma = colourWords.z;
        float3 linearColour = pow(max(c.rgb, 0.0), gamma);
        float3 once = Transform(matrix1[0], matrix1[1], matrix1[2], linearColour);
        float3 mixed = saturate(Transform(matrix2[0], matrix2[1], matrix2[2], once));
        c.rgb = pow(mixed, 1.0 / gamma);
    }
#endif
    return c;
}
)";

// The block and its processing in the form that converts colours or passes them through.
inline std::string ColourConstantsHlslFor(bool converting) {
    return std::string(converting ? "" : kColourPassThroughDefine) + kColourConstantsHlsl;
}

}  // namespace vaxo::zorq::renderer_parts
