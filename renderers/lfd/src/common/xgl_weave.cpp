/*
 * Works out which eye a subpixel shows and how its colour and crosstalk are corrected.
 * FromConstants unpacks the geometry, SelectView turns a subpixel position into an eye and a zone
 * bin, CorrectionForBin looks that bin up, and CorrectSubpixel applies the strength found there.
 * ManageColour stands apart and works on whole colours. No state is kept between calls.
 */
#include "lfd/xgl_weave.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vaxo::zorq::lfd_renderer {

WeaveGeometry WeaveGeometry::FromConstants(const xr_compositor_if::XglShaderConstants& c) {
    WeaveGeometry g;
    g.viewerX = c.GetFloat(0);
    g.viewerZ = c.GetFloat(2);
    g.slant = c.GetFloat(3);
    g.phaseOffset = c.GetFloat(5);
    g.lensPitch = c.GetFloat(8);
    g.gap = c.GetFloat(9);
    g.refractiveIndex = c.GetFloat(10);
    g.subpixelPitch = c.GetFloat(12);
    g.columns = c.GetFloat(15);
    return g;
}

ViewSelection SelectView(const WeaveGeometry& g, int column, int row) {
    ViewSelection v;
    const float lensSubpixels = g.subpixelPitch > 0 ? g.lensPitch / g.subpixelPitch : 0.0f;
    // The negated test also catches NaN, so an unusable pitch returns the default selection
    // instead of reaching the divisions below.
    if (!(lensSubpixels > 0) || !std::isfinite(lensSubpixels)) return v;
    const float x = (float(column) + 0.5f - 0.5f * g.columns) * g.subpixelPitch;
    const float dx = g.viewerX - x;
    // Snell's law with the angles eliminated. For dx = 3, viewerZ = 4 and index 1, below is 25 - 9
    // = 16, so the ray shifts by 3/4 of the gap.
    const float below = g.refractiveIndex * g.refractiveIndex * (dx * dx + g.viewerZ * g.viewerZ) - dx * dx;
    const float shift = below > 0 ? g.gap * dx / std::sqrt(below) : 0.0f;
    const float lensPoint = (x + shift) / g.subpixelPitch + 0.5f * g.columns;
    const float u = (lensPoint + g.slant * (float(row) + 0.5f) + g.phaseOffset) / lensSubpixels;
    float phase = u - std::floor(u);
    // For a tiny negative u the subtraction can round to exactly 1, which would lie outside the
    // range [0, 1).
    if (!std::isfinite(phase) || phase >= 1.0f) phase = 0.0f;
    v.phase = phase;
    v.eye = phase < 0.5f ? 0 : 1;
    // Rescales the eye's half of the lens to 0..1: phase 0.75 is eye 1 with local 0.5, the middle
    // bin.
    const float local = (phase - 0.5f * float(v.eye)) * 2.0f;
    v.bin = std::clamp(static_cast<int>(local * kZoneBins), 0, kZoneBins - 1);
    return v;
}

std::array<float, 3> ManageColour(const std::uint32_t* w, const std::array<float, 3>& rgb) {
    // Word 52 of the block is entry 24 of rows 7 to 13.
    if (std::bit_cast<std::int32_t>(w[24]) != 1) return rgb;
    const float gamma = std::bit_cast<float>(w[26]);
    if (!(gamma > 0) || !std::isfinite(gamma)) return rgb;
    // Two matrices lie one after the other, each three rows of four words with the fourth word
    // unread.
    const std::uint32_t* m = std::bit_cast<std::int32_t>(w[25]) == 1 ? w : w + 12;
    // An identity matrix gives the colour back; skipping the two gamma curves saves most of the cost.
    bool identity = true;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) identity = identity && std::bit_cast<float>(m[4 * r + c]) == (r == c ? 1.0f : 0.0f);
    if (identity) return rgb;
    std::array<float, 3> linear;
    // Clamping comes first because pow of a negative base with a fractional exponent is NaN.
    for (int i = 0; i < 3; ++i) linear[i] = std::pow(std::clamp(rgb[i], 0.0f, 1.0f), gamma);
    std::array<float, 3> out;
    for (int r = 0; r < 3; ++r) {
        float sum = 0;
        for (int c = 0; c < 3; ++c) sum += std::bit_cast<float>(m[4 * r + c]) * linear[c];
        out[r] = std::pow(std::clamp(sum, 0.0f, 1.0f), 1.0f / gamma);
    }
    return out;
}

// The first kZoneBins entries hold blur levels 0 to 4, the next kZoneBins hold strengths in
// tenths, so 7 means 0.7.
CorrectionStep CorrectionForBin(const std::int32_t (&table)[24], int bin) {
    const int b = std::clamp(bin, 0, kZoneBins - 1);
    return {std::clamp(table[b], 0, 4), std::clamp(float(table[kZoneBins + b]) * 0.1f, 0.0f, 1.0f)};
}

// Strength 0 keeps the lifted level and 1 takes the deconvolved one. With own 0.2, lift 0.1,
// deconvolved 0.25 and strength 0.5 the result is 0.275.
float CorrectSubpixel(float own, float lift, float deconvolved, float strength) {
    const float lifted = std::clamp(own + lift, 0.0f, 1.0f);
    return lifted + strength * (deconvolved - lifted);
}

}  // namespace vaxo::zorq::lfd_renderer
