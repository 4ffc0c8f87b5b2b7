#include "colour_constants.hpp"

#include <algorithm>
#include <cmath>

namespace vaxo::zorq::renderer_parts {

ColourConstants ColourConstantsFrom(const xr_compositor_if::ConstantBufferParam& setup) {
    ColourConstants c;
    c.matrix1 = setup.matrix1;
    c.matrix2 = setup.matrix2;
    c.colorManagement = setup.colorManagement;
    c.colorSpace = setup.colorSpace;
    c.gamma = setup.gamma;
    return c;
}

namespace {

using Rgb = std::array<float, 3>;

Rgb Transform(const std::array<std::array<float, 4>, 3>& m, const Rgb& c) {
    Rgb out{};
    for (std::size_t r = 0; r < 3; ++r) out[r] = m[r][0] * c[0] + m[r][1] * c[1] + m[r][2] * c[2] + m[r][3];
    return out;
}

}  // namespace

platform::dxgi::Float4 ApplyColourConstants(const ColourConstants& constants, const platform::dxgi::Float4& colour) {
    if (constants.colorManagement == 0) return colour;
    Rgb linear{};
    const Rgb encoded{colour.x, colour.y, colour.z};
    for (std::size_t i = 0; i < 3; ++i) linear[i] = std::pow(std::max(encoded[i], 0.0f), constants.gamma);
    Rgb mixed = Transform(constants.matrix2, Transform(constants.matrix1, linear));
    for (auto& v : mixed) v = std::pow(std::clamp(v, 0.0f, 1.0f), 1.0f / constants.gamma);
    return {mixed[0], mixed[1], mixed[2], colour.w};
}

}  // namespace vaxo::zorq::renderer_parts
