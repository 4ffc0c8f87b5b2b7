#pragma once
// What the three Wren renderers share: the aspect fit of the eye image in the output area, the
// centring of the output area in a larger target, and the weaving of the plan-A pass (its HLSL
// is in wren_hlsl.hpp).
//
// Weaving. The panel has w15 subpixel columns (three per pixel) and w14 rows (w = word of the
// `WrenXglShaderConstants`). Subpixel k of row r sits at X = (k + 0.5) w12 - w15 w12 / 2 and
// Y = (r + 0.5) w13 - w14 w13 / 2 millimetres from the panel centre (w12 subpixel pitch, w13
// pixel pitch). Seen from the viewer (w0, w1, w2 mm) through the lens gap w7 of refractive index
// w10 it lies under the lens position t = (X + w9 Y + w7 / w10 (X - w0) / w2) / (w8 (1 + c1))
// + w5 + c0 + c2 Yn + c3 Xn, with lens pitch w8, slant w9, phase w5 and the display's calibration
// floats c0..c3 (words 60, 64, 68, 72; Xn, Yn the position over the panel size, -0.5..0.5).
// A subpixel shows the left eye while the fraction of t is below one half, else the right eye;
// with the mono flag both are the left eye.
//
// Fit. The eye image covers the part (hOffset .. hOffset + hScale) x (vOffset .. vOffset +
// vScale) of the output area; the rest of the area is opaque black.
#include <algorithm>
#include <array>
#include <cstdint>

#include "compositor/parameter_records.hpp"

namespace vaxo::zorq::wren_renderer {

using xr_compositor_if::WrenXglShaderConstants;

// Where each API's plan-A program finds the fit (Direct3D 12 also keeps a side-by-side flag).
inline constexpr std::size_t kFitWord = 26;
inline constexpr std::size_t kFitWordD3d12 = 28;
inline constexpr std::size_t kSideBySideWordD3d12 = 26;

struct Fit {
    float hScale = 1.0f, vScale = 1.0f, hOffset = 0.0f, vOffset = 0.0f;
    friend bool operator==(const Fit&, const Fit&) = default;
};

// Real: the precision the API's renderer compares the aspects in. A zero size gives (1, 1, 0, 0).
template <class Real>
Fit ComputeFit(std::uint32_t eyeWidth, std::uint32_t eyeHeight, std::uint32_t targetWidth, std::uint32_t targetHeight,
               std::uint32_t outputWidth, std::uint32_t outputHeight) {
    Fit fit;
    if (eyeWidth == 0 || eyeHeight == 0 || targetWidth == 0 || targetHeight == 0) return fit;
    const Real eye = static_cast<Real>(eyeWidth) / static_cast<Real>(eyeHeight);
    const Real output = static_cast<Real>(std::min(targetWidth, outputWidth)) /
                        static_cast<Real>(std::min(targetHeight, outputHeight));
    if (eye > output) {
        fit.vScale = static_cast<float>(output / eye);
        fit.vOffset = (1.0f - fit.vScale) * 0.5f;
    } else if (eye < output) {
        fit.hScale = static_cast<float>(eye / output);
        fit.hOffset = (1.0f - fit.hScale) * 0.5f;
    }
    return fit;
}

struct Origin {
    std::uint32_t x = 0, y = 0;
};
// The output area sits in the middle of a larger target and at the origin of any other.
Origin CentringOrigin(std::uint32_t targetWidth, std::uint32_t targetHeight, std::uint32_t outputWidth,
                      std::uint32_t outputHeight);
// A target larger than the output area in either direction is cleared to opaque black first.
inline bool TargetNeedsClear(std::uint32_t targetWidth, std::uint32_t targetHeight, std::uint32_t outputWidth,
                             std::uint32_t outputHeight) {
    return targetWidth > outputWidth || targetHeight > outputHeight;
}

// The block with the fit written at `fitWord`; the compositor's own copy keeps its words.
WrenXglShaderConstants WithFit(const WrenXglShaderConstants& block, const Fit& fit, std::size_t fitWord);

using Homography = std::array<std::array<float, 4>, 3>;

}  // namespace vaxo::zorq::wren_renderer
