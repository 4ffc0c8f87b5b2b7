#pragma once
// What the deviceless renderer tests share: a patterned RGBA8 image, the compositor's start
// block, a table of colour settings with the colours each must give, and a pixel comparison.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compositor/parameter_records.hpp"
#include "platform/d3d11/dxgi_format.hpp"

namespace vaxo::zorq::renderer_testing {

using Rgba8 = std::array<std::uint8_t, 4>;
using platform::dxgi::Float4;

// Every texel differs from its neighbours in each channel, so that shifted or mirrored reads show.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;  // rows tightly packed, row 0 first
    Rgba8 At(int x, int y) const;
};
Image PatternImage(int width, int height, int seed);

// The block the deviceless compositor builds at start, for a panel of the given size.
xr_compositor_if::ConstantBufferParam StartBlock(int width, int height);

struct ColourCase {
    std::string name;
    std::function<void(xr_compositor_if::ConstantBufferParam&)> change;
    std::function<Float4(const Float4&)> expected;
};
const std::vector<ColourCase>& ColourCases();

// The 8-bit colour that `colourCase` gives for an 8-bit input texel.
Rgba8 Expected(const ColourCase& colourCase, const Rgba8& input);

// The Direct3D 12 pipeline blends the program's colour by its alpha over the target, which
// every frame first clears to magenta.
Rgba8 OverMagenta(const Rgba8& colour);

// Compares a width x height RGBA8 read-back with `expected`, one unit of rounding allowed;
// reports the first differing texel.
::testing::AssertionResult PixelsMatch(const std::vector<std::uint8_t>& actual, int width, int height,
                                       const std::function<Rgba8(int x, int y)>& expected);

}  // namespace vaxo::zorq::renderer_testing
