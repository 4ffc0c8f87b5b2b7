#pragma once
// The fixed per-pass constants of the XGL chain, computed once per renderer from the
// compositor's draw settings, and the final pass's constant block that each frame refreshes.
// The Direct3D 11 and Direct3D 12 light-field renderers use this layout as it is.
#include <array>
#include <cstddef>
#include <cstdint>

#include "compositor/parameter_records.hpp"
#include "compositor/xgl_builders.hpp"

namespace vaxo::zorq::lfd_renderer {

// Constant blocks are read in 16-byte rows; a table of scalars takes one row per value.
struct FloatSlot {
    float x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(const FloatSlot&, const FloatSlot&) = default;
};
struct IntSlot {
    std::int32_t x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(const IntSlot&, const IntSlot&) = default;
};
static_assert(sizeof(FloatSlot) == 16 && sizeof(IntSlot) == 16);

// The 676-byte block of the final xgl pass.
struct XglBlock {
    xr_compositor_if::XglShaderConstants constants;  // replaced every frame
    std::array<IntSlot, 24> table{};
    std::array<FloatSlot, 4> tail{};
    std::int32_t crosstalkMode = 0;  // 0 full correction with four-channel DR data, 1 two-channel, 2 no DR
};
static_assert(sizeof(XglBlock) == 676);
static_assert(offsetof(XglBlock, table) == 224);
static_assert(offsetof(XglBlock, tail) == 608);
static_assert(offsetof(XglBlock, crosstalkMode) == 672);

// Rows 7 to 13 of the XGL constants: the colour block of the colour and gamma passes.
inline constexpr std::size_t kColourRowsOffset = 112;
inline constexpr std::size_t kColourRowsBytes = 112;

struct MinmaxConstants {
    float first = 0, second = 0;
};
static_assert(sizeof(MinmaxConstants) == 8);

struct BoxblurMinConstants {
    std::int32_t width = 0, height = 0, boxSize = 0;
};
static_assert(sizeof(BoxblurMinConstants) == 12);

struct ShaderDependencies : xgl::ShaderDependencies {
    std::array<std::uint32_t, 3> imageGroups{};
    std::array<FloatSlot, 9> laplacianKernel{};
    std::array<FloatSlot, 25> gaussian5x5{};
    std::array<FloatSlot, 9> gaussian3x3{};
    std::array<FloatSlot, 8> blendConstants{};
    MinmaxConstants minmaxConstants{};
    BoxblurMinConstants boxblurMinConstants{};
    XglBlock xglBlock{};
};
static_assert(sizeof(ShaderDependencies::laplacianKernel) == 144);
static_assert(sizeof(ShaderDependencies::gaussian5x5) == 400);
static_assert(sizeof(ShaderDependencies::gaussian3x3) == 144);
static_assert(sizeof(ShaderDependencies::blendConstants) == 128);

// Dispatch size of a compute pass whose groups cover 16 x 16 output texels.
std::uint32_t ThreadGroupsFor(std::int32_t size);

// The light-field renderers pass the panel size, 3840 x 2160.
ShaderDependencies MakeShaderDependencies(const xgl::XglDrawSettings& settings, std::int32_t width,
                                          std::int32_t height);
ShaderDependencies MakeShaderDependencies(const xr_compositor_if::XglRendererParameters& param, std::int32_t width,
                                          std::int32_t height);

}  // namespace vaxo::zorq::lfd_renderer
