#pragma once
// What the Direct3D 12 and OpenGL light-field renderers must show on a small panel, worked out
// directly from the shared lens model: patterned eye images, lens constants that weave many
// phases into few pixels, the eye each subpixel shows, and the corrected levels for uniform
// eye images (in closed form, without any pass).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compositor/parameter_records.hpp"
#include "compositor/xgl_builders.hpp"
#include "lfd/xgl_weave.hpp"

namespace vaxo::zorq::lfd_testing {

using Rgb = std::array<int, 3>;
constexpr int kPanelWidth = 32, kPanelHeight = 16;

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;  // RGBA8, rows packed, row 0 first
    std::array<std::uint8_t, 4> At(int x, int y) const {
        const auto* p = &bytes[4 * (std::size_t(y) * width + x)];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Channels that differ from texel to texel, so that shifted or swapped reads show.
inline Image Pattern(int width, int height, int seed) {
    Image image{width, height, std::vector<std::uint8_t>(4u * width * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                image.bytes[4 * (std::size_t(y) * width + x) + c] =
                    static_cast<std::uint8_t>((37 * x + 59 * y + 83 * c + 101 * seed) % 251);
    for (std::size_t i = 3; i < image.bytes.size(); i += 4) image.bytes[i] = 255;
    return image;
}

inline Image Uniform(int width, int height, Rgb colour) {
    Image image{width, height, std::vector<std::uint8_t>(4u * width * height, 255)};
    for (std::size_t i = 0; i < image.bytes.size(); i += 4)
        for (int c = 0; c < 3; ++c) image.bytes[i + c] = static_cast<std::uint8_t>(colour[c]);
    return image;
}

// The two views side by side in one image twice as wide.
inline Image SideBySide(const Image& left, const Image& right) {
    Image image{2 * left.width, left.height, std::vector<std::uint8_t>(8u * left.width * left.height)};
    for (int y = 0; y < left.height; ++y)
        for (int x = 0; x < 2 * left.width; ++x) {
            const auto texel = x < left.width ? left.At(x, y) : right.At(x - left.width, y);
            std::copy(texel.begin(), texel.end(), &image.bytes[4 * (std::size_t(y) * image.width + x)]);
        }
    return image;
}

// Lens constants for the small panel: a lens pitch of 5.5 subpixels, slanted by 0.7 subpixels
// per row, viewed from 400 mm.
inline xr_compositor_if::XglShaderConstants PanelConstants() {
    xr_compositor_if::XglShaderConstants c;
    const std::pair<std::size_t, float> values[] = {{0, 1.0f}, {1, 0.0f},  {2, 400.0f}, {3, 0.7f},  {5, 0.3f},
                                                    {8, 0.55f}, {9, 0.5f}, {10, 1.53f}, {12, 0.1f},
                                                    {15, float(3 * kPanelWidth)}};
    for (const auto& [i, v] : values) c.SetFloat(i, v);
    return c;
}

// Which memory row of the read-back is the panel's top row.
enum class Rows { TopDown, BottomUp };
inline int PanelRow(Rows rows, int y) { return rows == Rows::TopDown ? y : kPanelHeight - 1 - y; }

inline lfd_renderer::ViewSelection View(Rows rows, int x, int y, int sub) {
    return lfd_renderer::SelectView(lfd_renderer::WeaveGeometry::FromConstants(PanelConstants()), 3 * x + sub,
                                    PanelRow(rows, y));
}

// Subpixels too close to a change of eye or bin for float rounding to decide.
inline bool Ambiguous(const lfd_renderer::ViewSelection& v) {
    const double bins = 2.0 * lfd_renderer::kZoneBins;
    const double step = v.phase * bins - std::floor(v.phase * bins);
    return std::min(step, 1.0 - step) < 1e-3 * bins;
}

inline float Unit(int level) { return float(level) / 255.0f; }
inline int Quantised(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The colour the colour and gamma step gives an 8-bit texel.
inline Rgb Managed(const std::array<std::uint8_t, 4>& texel) {
    const auto c = PanelConstants();
    const auto rgb = lfd_renderer::ManageColour(c.words.data() + 28, {Unit(texel[0]), Unit(texel[1]), Unit(texel[2])});
    return {Quantised(rgb[0]), Quantised(rgb[1]), Quantised(rgb[2])};
}

// What the panel must show at each pixel (x, memory row y).
// A colour step the constants ask for, with the colour a uniform view of `kColourCaseView` shows
// after it.
struct ColourCase {
    const char* name;
    std::int32_t enabled;  // word 52
    std::int32_t first;    // word 53: 1 picks the first matrix
    float gamma;           // word 54
    bool converted;
};
inline constexpr ColourCase kColourCases[] = {
    {"converted by the first matrix", 1, 1, 2.2f, true},
    {"converted by the second matrix", 1, 0, 1.8f, true},
    {"switched off", 0, 1, 2.2f, false},
    {"gamma zero", 1, 1, 0.0f, false},
    {"identity selected", 1, 2, 2.2f, false},
};
inline constexpr Rgb kColourCaseView{200, 90, 30};

inline xr_compositor_if::XglShaderConstants ColourCaseConstants(const ColourCase& c) {
    auto constants = PanelConstants();
    // A channel swap in the first matrix, a scale in the second; the second is the identity
    // when word 53 is neither.
    constants.SetRows(28, {{{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}});
    constants.SetRows(40, c.first == 0 ? xr_compositor_if::Homography{{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}
                                       : xr_compositor_if::kIdentityHomography);
    constants.SetInt(52, c.enabled);
    constants.SetInt(53, c.first == 1 ? 1 : 0);
    constants.SetFloat(54, c.gamma);
    return constants;
}

// The reference conversion of the case's view colour.
inline Rgb ColourCaseShown(const xr_compositor_if::XglShaderConstants& constants) {
    const Rgb& v = kColourCaseView;
    const auto converted =
        lfd_renderer::ManageColour(constants.words.data() + 28, {Unit(v[0]), Unit(v[1]), Unit(v[2])});
    return {Quantised(converted[0]), Quantised(converted[1]), Quantised(converted[2])};
}

using Expectation = std::function<Rgb(int x, int y)>;

inline Expectation Woven(const Image& left, const Image& right, Rows rows) {
    return [&left, &right, rows](int x, int y) {
        const Rgb l = Managed(left.At(x, y)), r = Managed(right.At(x, y));
        Rgb out{};
        for (int s = 0; s < 3; ++s) out[s] = View(rows, x, y, s).eye == 0 ? l[s] : r[s];
        return out;
    };
}

inline Expectation Mono(const Image& left) {
    return [&left](int x, int y) { return Managed(left.At(x, y)); };
}

// Uniform views through the corrected chain. The residual of a view is its entry of the error
// table; a view darker than the second min/max constant is lifted by up to the first; mode 0
// lifts both views by the larger lift, mode 1 each by its own, mode 2 not at all. Each subpixel
// then moves towards the deconvolved level by the strength of its zone bin.
inline Expectation CorrectedUniform(const xgl::XglDrawSettings& settings, Rgb left, Rgb right, int mode, Rows rows) {
    const auto lut = xgl::LutBuilderParameters::FromDrawSettings(settings);
    xgl::XglParameterBuilder deconv;
    static_cast<xgl::LutBuilderParameters&>(deconv) = lut;
    xgl::XglAndDRpre_LUT_gray_ParameterBuilder errors;
    static_cast<xgl::LutBuilderParameters&>(errors) = lut;
    const auto deconvTable = deconv.Build();
    const auto errorTable = errors.Build();
    auto texel = [](Rgb c) { return std::array<std::uint8_t, 4>{std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), 255}; };
    const std::array<Rgb, 2> views{Managed(texel(left)), Managed(texel(right))};
    auto gray = [](Rgb c) { return 0.299f * Unit(c[0]) + 0.587f * Unit(c[1]) + 0.114f * Unit(c[2]); };
    const int gl = Quantised(gray(views[0])), gr = Quantised(gray(views[1]));
    auto lift = [&](float residualLevels, float g) {
        const float dark = std::clamp(1.0f - g * 255.0f / settings.rendererScaleB, 0.0f, 1.0f);
        return std::min(residualLevels, settings.rendererScaleA) / 255.0f * dark;
    };
    std::array<float, 2> lifts{lift(errorTable[xgl::LutIndex(gl, gr)], gray(views[0])),
                               lift(errorTable[xgl::LutIndex(gr, gl)], gray(views[1]))};
    if (mode == 2) lifts = {0.0f, 0.0f};
    if (mode == 0) lifts = {std::max(lifts[0], lifts[1]), std::max(lifts[0], lifts[1])};
    std::int32_t table[24];
    std::copy(settings.rendererTable.begin(), settings.rendererTable.end(), table);
    return [=](int x, int y) {
        Rgb out{};
        for (int s = 0; s < 3; ++s) {
            const auto view = View(rows, x, y, s);
            const int eye = view.eye;
            const float own = Unit(views[eye][s]), seen = Unit(views[1 - eye][s]);
            const float d = Unit(deconvTable[xgl::LutIndex(Quantised(own + lifts[eye]), Quantised(seen))]);
            const auto step = lfd_renderer::CorrectionForBin(table, view.bin);
            out[s] = Quantised(lfd_renderer::CorrectSubpixel(own, lifts[eye], d, step.strength));
        }
        return out;
    };
}

// Compares an RGBA8 read-back of the panel with the expectation, skipping ambiguous subpixels;
// reports the first difference beyond `tolerance` levels.
inline ::testing::AssertionResult PanelMatches(const std::vector<std::uint8_t>& actual, const Expectation& expected,
                                               Rows rows, int tolerance) {
    if (actual.size() != 4u * kPanelWidth * kPanelHeight) return ::testing::AssertionFailure() << "size " << actual.size();
    for (int y = 0; y < kPanelHeight; ++y)
        for (int x = 0; x < kPanelWidth; ++x) {
            const Rgb want = expected(x, y);
            for (int s = 0; s < 3; ++s) {
                if (Ambiguous(View(rows, x, y, s))) continue;
                const int got = actual[4 * (std::size_t(y) * kPanelWidth + x) + s];
                if (std::abs(got - want[s]) > tolerance)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") channel " << s << ": " << got << ", expected " << want[s];
            }
        }
    return ::testing::AssertionSuccess();
}

inline xgl::XglDrawSettings PanelSettings() {
    xgl::XglDrawSettings settings = xgl::DefaultXglDrawSettings();
    settings.width = kPanelWidth;
    settings.height = kPanelHeight;
    return settings;
}

}  // namespace vaxo::zorq::lfd_testing
