#pragma once
// Constant block 0 of every deviceless pixel program: the compositor's two colour matrices,
// colour management on/off, the colour-space value and the gamma, in 16-byte rows.
#include <array>
#include <cstddef>
#include <cstdint>

#include "compositor/parameter_records.hpp"
#include "platform/d3d11/dxgi_format.hpp"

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

// With colour management on, the colour is decoded with the gamma, taken through matrix 1 and
// then matrix 2 (each row: three weights and an offset), clamped and encoded again; alpha passes.
platform::dxgi::Float4 ApplyColourConstants(const ColourConstants& constants, const platform::dxgi::Float4& colour);

// The same block (uniform binding 0) and processing for the OpenGL programs.
inline constexpr char kColourConstantsGlsl[] = R"(
layout(std140, binding = 0) uniform ColourConstants {
    vec4 matrix1[3];
    vec4 matrix2[3];
    int colorManagement;
    int colorSpace;
    float gamma;
};
vec3 Transform(vec4 m[3], vec3 c) {
    vec4 c1 = vec4(c, 1.0);
    return vec3(dot(m[0], c1), dot(m[1], c1), dot(m[2], c1));
}
vec4 ApplyColourConstants(vec4 c) {
    if (colorManagement != 0) {
        vec3 linear = pow(max(c.rgb, vec3(0.0)), vec3(gamma));
        vec3 mixed = clamp(Transform(matrix2, Transform(matrix1, linear)), 0.0, 1.0);
        c.rgb = pow(mixed, vec3(1.0 / gamma));
    }
    return c;
}
)";

}  // namespace vaxo::zorq::renderer_parts
