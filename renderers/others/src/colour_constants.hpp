#pragma once
// Constant block 0 of every deviceless pixel program: the compositor's two colour matrices,
// colour management on/off, the colour-space value and the gamma, in 16-byte rows.
#include <array>
#include <cstddef>
#include <cstdint>

#include "compositor/parameter_records.hpp"
#include "platform/d3d11/dxgi_format.hpp"

namespace vaxo::zorq::deviceless_renderer {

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

}  // namespace vaxo::zorq::deviceless_renderer
