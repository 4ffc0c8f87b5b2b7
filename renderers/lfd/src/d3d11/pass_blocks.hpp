#pragma once
// Constant blocks of the Direct3D 11 XGL passes, byte for byte as their programs read them.
#include <array>
#include <cstdint>

#include "lfd/xgl_pass_settings.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {

using lfd_renderer::FloatSlot;
using lfd_renderer::IntSlot;
using xr_compositor_if::XglShaderConstants;

// Vertex stage of the final passes and of the reduced box blur: output size and the flag that
// is 1 when the image comes from OpenGL (rows bottom-up).
struct XglVertexShaderSettings {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t flag = 0;
};
static_assert(sizeof(XglVertexShaderSettings) == 12);

// Rows 7 to 13 of the XGL constants.
using ColourRows = std::array<std::uint32_t, 28>;
static_assert(sizeof(ColourRows) == 112);

// Three rows of four floats; the fourth of each row is not read.
using HomographyRows = std::array<FloatSlot, 3>;
static_assert(sizeof(HomographyRows) == 48);

struct EyeHomography {
    HomographyRows first;
    HomographyRows second;  // the same rows again
};
static_assert(sizeof(EyeHomography) == 96);

struct PlanAHomographyConstants {
    XglShaderConstants constants;
    HomographyRows left;
    HomographyRows right;
};
static_assert(sizeof(PlanAHomographyConstants) == 320);

// {1 when the image is not from OpenGL, 0, blend, 0} for the final pass; {0, mono, blend, 0}
// for plan A; {1 when not OpenGL, 0, 0, 0} for colour and gamma.
using PassFlags = IntSlot;
// {scale, box size, input width, input height} of one box-blur level.
using BoxBlurConstants = IntSlot;
// {input width, input height, pick extent x, pick extent y} of one DR_pick_min level.
using PickMinConstants = IntSlot;

}  // namespace vaxo::zorq::lfd_renderer_d3d11
