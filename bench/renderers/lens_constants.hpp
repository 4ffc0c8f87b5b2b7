#pragma once
// Lens constants of a real sheet for the light-field frames: every subpixel then takes the whole
// refraction path, as on a display, instead of the early exit of a sheet without pitch.
#include "compositor/parameter_records.hpp"

namespace vaxo::bench {

// A 345 mm wide panel `width` pixels across, a slanted sheet 6.4 subpixels in pitch, the viewer
// 600 mm in front of the centre and 30 mm to its right.
inline zorq::xr_compositor_if::XglShaderConstants LensConstants(int width) {
    const float subpixelPitch = 345.0f / (3.0f * float(width));
    zorq::xr_compositor_if::XglShaderConstants c;
    const std::pair<std::size_t, float> values[] = {{0, 30.0f},  {2, 600.0f}, {3, 0.6f}, {5, 0.25f},
                                                    {8, 6.4f * subpixelPitch}, {9, 0.5f},  {10, 1.5f},
                                                    {12, subpixelPitch},       {15, 3.0f * float(width)}};
    for (const auto& [i, v] : values) c.SetFloat(i, v);
    return c;
}

}  // namespace vaxo::bench
