#pragma once
// How the final passes of every light-field renderer read the XGL constants: which eye a
// panel subpixel shows through the lens sheet for the current viewer, the colour management
// of the colour and gamma passes, and the crosstalk correction of one subpixel.
//
// Lens model. Entries of the 224-byte constants (word index): 0-2 viewer position in mm in the
// panel frame (x right, z out of the panel); 3 lens slant in subpixels of horizontal shift per
// pixel row; 5 phase offset in subpixels; 8 lens pitch in mm; 9 gap between lens and pixels in
// mm; 10 refractive index of the sheet; 12 subpixel pitch in mm; 15 subpixels per panel row.
// A subpixel at column s (3 per pixel, red first) and row y lies at x = (s + 0.5 - columns / 2)
// subpixel pitches from the centre. The ray from the viewer reaches it through the sheet from
// the lens point x + gap * dx / sqrt(n^2 (dx^2 + dz^2) - dx^2), dx = viewer x - x, dz = viewer z.
// Its phase is the fractional part of (lens point in subpixels + 0.5 * columns + slant * (y +
// 0.5) + offset) / (lens pitch / subpixel pitch); phases below 0.5 show the left eye's image,
// the others the right eye's. Each half is split into 12 bins that index the correction table.
#include <array>
#include <cstdint>

#include "compositor/parameter_records.hpp"

namespace vaxo::zorq::lfd_renderer {

inline constexpr int kZoneBins = 12;

struct WeaveGeometry {
    float viewerX = 0, viewerZ = 0;
    float slant = 0, phaseOffset = 0;
    float lensPitch = 0, gap = 0, refractiveIndex = 1;
    float subpixelPitch = 0, columns = 0;

    static WeaveGeometry FromConstants(const xr_compositor_if::XglShaderConstants& constants);
};

struct ViewSelection {
    int eye = 0;  // 0 left, 1 right
    int bin = 0;  // 0 .. kZoneBins - 1 across the eye's half of the lens
    float phase = 0;
};

// `column` is the subpixel column (3 x pixel column + channel), `row` the panel pixel row.
ViewSelection SelectView(const WeaveGeometry& geometry, int column, int row);

// Colour management of words 28-55: when word 52 is 1 the colour is linearised with the gamma of
// word 54, multiplied by the first matrix (word 53 == 1) or the second, and encoded again.
std::array<float, 3> ManageColour(const std::uint32_t* words28to55, const std::array<float, 3>& rgb);

// The final pass's correction table: the first 12 entries name the blur level (0 the sharp
// view, 1 to 4 the box-blur pyramid from 1/2 to 1/16) at which the other eye's crosstalk is
// read, per bin; the next 12 the strength of the correction in tenths.
struct CorrectionStep {
    int otherLevel = 0;
    float strength = 0;
};
CorrectionStep CorrectionForBin(const std::int32_t (&table)[24], int bin);

// One subpixel: own and other levels in 0..1, the lift the dark-region passes ask for, and the
// deconvolution table entry read at (own + lift, other). Returns the corrected level before
// the tail's offset and gain.
float CorrectSubpixel(float own, float lift, float deconvolved, float strength);

}  // namespace vaxo::zorq::lfd_renderer
