#include "support/wren_cases.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace vaxo::zorq::renderer_testing {

namespace {

constexpr double kPhaseMargin = 2e-3;

// A read that lands on a texel edge could go either way in single precision.
constexpr double kEdgeMargin = 1e-4;
bool NearEdge(double texels) { return std::abs(texels - std::round(texels)) < kEdgeMargin; }

Rgba8 Texel(const Image& image, double u, double v, bool& ambiguous) {
    ambiguous = ambiguous || NearEdge(u * image.width) || NearEdge(v * image.height);
    const int x = std::clamp(static_cast<int>(std::floor(u * image.width)), 0, image.width - 1);
    const int y = std::clamp(static_cast<int>(std::floor(v * image.height)), 0, image.height - 1);
    return image.At(x, y);
}

void Warp(const WrenHomography* h, double& u, double& v) {
    if (h == nullptr) return;
    const auto& m = *h;
    const double w = m[2][0] * u + m[2][1] * v + m[2][2];
    const double x = (m[0][0] * u + m[0][1] * v + m[0][2]) / w;
    v = (m[1][0] * u + m[1][1] * v + m[1][2]) / w;
    u = x;
}

// The texel of an output-sized image under (u, v), at its centre.
double TexelCentre(double u, int size) { return (std::clamp(std::floor(u * size), 0.0, size - 1.0) + 0.5) / size; }

Rgba8 Eye(const WrenScene& scene, const WrenLayout& layout, bool left, double u, double v, bool& ambiguous) {
    const WrenHomography* homography = left ? scene.leftHomography : scene.rightHomography;
    if (scene.correction && homography) {
        // The corrected chain warps in its colour pass, at the centre of each output-sized texel,
        // and reads opaque black where the homography leaves the image.
        ambiguous = ambiguous || NearEdge(u * layout.outputWidth) || NearEdge(v * layout.outputHeight);
        u = TexelCentre(u, layout.outputWidth);
        v = TexelCentre(v, layout.outputHeight);
        Warp(homography, u, v);
        ambiguous = ambiguous || NearEdge(u) || NearEdge(v);
        if (u < 0 || u > 1 || v < 0 || v > 1) return {0, 0, 0, 255};
    } else {
        Warp(homography, u, v);
    }
    const double half = left ? 0.0 : 0.5;
    switch (scene.source) {
        case EyeSource::SplitSideBySide: {
            // The centre of the split texel that the weaving pass reads.
            ambiguous = ambiguous || NearEdge(u * layout.outputWidth) || NearEdge(v * layout.outputHeight);
            return Texel(*scene.sideBySide, half + 0.5 * TexelCentre(u, layout.outputWidth),
                         TexelCentre(v, layout.outputHeight), ambiguous);
        }
        case EyeSource::DirectSideBySide: return Texel(*scene.sideBySide, half + 0.5 * std::clamp(u, 0.0, 1.0), v, ambiguous);
        case EyeSource::SeparateImages: return Texel(left ? *scene.left : *scene.right, u, v, ambiguous);
    }
    return {};
}

struct Pixel {
    Rgba8 colour;  // the lowest fair value of each channel
    bool ambiguous = false;
    int tolerance = 0;
    std::array<int, 4> spread{};  // how far above `colour` a channel may fairly lie
};

double Unit(int level) { return level / 255.0; }
int Quantised(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Words 32 to 59: two matrices of three rows of four, then enabled, which matrix, gamma.
std::array<int, 3> Managed(const WrenXglShaderConstants& w, const Rgba8& texel) {
    const bool first = w.GetInt(57) == 1;
    const double gamma = w.GetFloat(58);
    std::array<int, 3> out{texel[0], texel[1], texel[2]};
    if (w.GetInt(56) != 1 || !(gamma > 0)) return out;
    const std::size_t matrix = first ? 32 : 44;
    for (std::size_t r = 0; r < 3; ++r) {
        double sum = 0;
        for (std::size_t c = 0; c < 3; ++c) sum += w.GetFloat(matrix + 4 * r + c) * std::pow(Unit(texel[c]), gamma);
        out[r] = Quantised(std::pow(std::clamp(sum, 0.0, 1.0), 1 / gamma));
    }
    return out;
}

double Gray(const std::array<int, 3>& c) { return 0.299 * Unit(c[0]) + 0.587 * Unit(c[1]) + 0.114 * Unit(c[2]); }

// One eye as the corrected chain holds it: 8-bit levels of an image, and where a level was
// rounded from close to a half (either rounding is fair there).
struct EyeLevel {
    int width = 0, height = 0;
    std::vector<std::array<int, 3>> texels;
    std::vector<bool> nearHalf;
    const std::array<int, 3>& At(int x, int y) const { return texels[static_cast<std::size_t>(y * width + x)]; }
};

// One level of the blur pyramid: the mean of an n x n box of input texels from s times the output
// texel, less (n - s) / 2 (rounded towards zero), clamped to the input.
EyeLevel BoxBlur(const EyeLevel& in, int width, int height, int scale, int box) {
    EyeLevel out{width, height, std::vector<std::array<int, 3>>(static_cast<std::size_t>(width * height)),
                 std::vector<bool>(static_cast<std::size_t>(width * height))};
    const int lastX = std::min(scale * width, in.width) - 1, lastY = std::min(scale * height, in.height) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int j = 0; j < box; ++j)
                    for (int k = 0; k < box; ++k) {
                        const int sx = std::clamp(scale * x + (scale - box) / 2 + k, 0, lastX);
                        const int sy = std::clamp(scale * y + (scale - box) / 2 + j, 0, lastY);
                        sum += in.At(sx, sy)[static_cast<std::size_t>(c)];
                    }
                const double mean = sum / (box * box);
                const auto i = static_cast<std::size_t>(y * width + x);
                out.texels[i][static_cast<std::size_t>(c)] = static_cast<int>(std::lround(mean));
                if (std::abs(mean - std::floor(mean) - 0.5) < 0.05) out.nearHalf[i] = true;
            }
    return out;
}

// The two lookup tables of a correction and each eye's colour-managed image at the output size
// with its four blur levels, built once per comparison.
struct CorrectionTables {
    const WrenCorrection& correction;
    std::vector<std::uint8_t> deconv;
    std::vector<float> errors;
    std::array<std::array<EyeLevel, 5>, 2> eyes;
    CorrectionTables(const WrenCorrection& c, const WrenXglShaderConstants& w, const WrenScene& scene,
                     const WrenLayout& layout)
        : correction(c),
          deconv(xgl::XglParameterBuilder{xgl::LutBuilderParameters::FromDrawSettings(c.settings)}.Build()),
          errors(xgl::XglAndDRpre_LUT_gray_ParameterBuilder{xgl::LutBuilderParameters::FromDrawSettings(c.settings)}
                     .Build()) {
        const int width = layout.outputWidth, height = layout.outputHeight;
        for (std::size_t e = 0; e < 2; ++e) {
            EyeLevel& full = eyes[e][0];
            full = {width, height, {}, std::vector<bool>(static_cast<std::size_t>(width * height))};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    bool unused = false;
                    full.texels.push_back(
                        Managed(w, Eye(scene, layout, e == 0, (x + 0.5) / width, (y + 0.5) / height, unused)));
                }
            for (std::size_t stage = 0; stage < 4; ++stage) {
                const int divisor = 2 << stage, w2 = width / divisor, h2 = height / divisor;
                const EyeLevel reduced = BoxBlur(eyes[e][stage], w2, h2, 2, c.settings.evenBoxSizes[stage]);
                eyes[e][stage + 1] = BoxBlur(reduced, w2, h2, 1, c.settings.oddBoxSizes[stage]);
            }
        }
    }
};

// The dark-region lift of uniform views: the error table read at the two grey levels, up to the
// first min-max constant in levels, faded out over the second's dark levels.
std::array<double, 2> Lifts(const CorrectionTables& tables, const std::array<std::array<int, 3>, 2>& views) {
    const WrenCorrection& correction = tables.correction;
    if (correction.mode == 2) return {0, 0};
    const auto& errors = tables.errors;
    const int gl = Quantised(Gray(views[0])), gr = Quantised(Gray(views[1]));
    const auto lift = [&](float residualLevels, double gray) {
        const double darkLevels = correction.settings.rendererScaleB;
        const double dark = darkLevels > 0 ? std::clamp(1 - gray * 255 / darkLevels, 0.0, 1.0) : 1.0;
        return std::min<double>(residualLevels, std::max(0.0f, correction.settings.rendererScaleA)) / 255 * dark;
    };
    const std::array<double, 2> own{lift(errors[xgl::LutIndex(gl, gr)], Gray(views[0])),
                                    lift(errors[xgl::LutIndex(gr, gl)], Gray(views[1]))};
    if (correction.mode == 1) return own;
    const double both = std::max(own[0], own[1]);
    return {both, both};
}

struct Bin {
    int level;
    double strength;
    friend bool operator==(const Bin&, const Bin&) = default;
};
Bin BinOf(const WrenCorrection& correction, int bin) {
    const auto& table = correction.settings.rendererTable;
    return {std::clamp(table[static_cast<std::size_t>(bin)], 0, 4),
            std::clamp(table[static_cast<std::size_t>(12 + bin)] * 0.1, 0.0, 1.0)};
}

// One corrected subpixel of channel c at (eu, ev) in the eye image; eye 0 left. Marks the subpixel
// ambiguous when its phase lies on an edge between two bins that correct differently or its
// full-resolution read on a texel edge; a blur-level read on a texel edge may take either texel,
// and a blurred level rounded from a half either rounding. Returns the lowest and highest fair
// value.
std::pair<int, int> Corrected(const CorrectionTables& tables, double eu, double ev, double phase, int c,
                              Pixel& out) {
    bool& ambiguous = out.ambiguous;
    const WrenCorrection& correction = tables.correction;
    const int eye = phase < 0.5 ? 0 : 1;
    const double binPlace = (phase - 0.5 * eye) * 24;
    const int bin = std::clamp(static_cast<int>(binPlace), 0, 11);
    const int edge = static_cast<int>(std::lround(binPlace));
    if (std::abs(binPlace - edge) < 24 * kPhaseMargin && edge > 0 && edge < 12 &&
        !(BinOf(correction, edge - 1) == BinOf(correction, edge)))
        ambiguous = true;
    const auto& deconv = tables.deconv;
    // The texels (one, or both sides of an edge) a read at (eu, ev) of an image may take.
    const auto texels = [&](const EyeLevel& image, bool onEdgeIsFair) {
        std::vector<std::array<int, 3>> found;
        const auto candidates = [&](double place, int size) {
            const int at = std::clamp(static_cast<int>(std::floor(place * size)), 0, size - 1);
            if (!NearEdge(place * size)) return std::vector<int>{at};
            if (!onEdgeIsFair) ambiguous = true;
            const int edge = static_cast<int>(std::lround(place * size));
            return std::vector<int>{std::clamp(edge - 1, 0, size - 1), std::clamp(edge, 0, size - 1)};
        };
        for (const int y : candidates(ev, image.height))
            for (const int x : candidates(eu, image.width)) {
                if (image.nearHalf[static_cast<std::size_t>(y * image.width + x)]) out.tolerance = 2;
                found.push_back(image.At(x, y));
            }
        return found;
    };
    const auto& levels = tables.eyes;
    const std::array<std::array<int, 3>, 2> views{texels(levels[0][0], false)[0], texels(levels[1][0], false)[0]};
    const double lift = Lifts(tables, views)[static_cast<std::size_t>(eye)];
    const double own = Unit(views[eye][c]);
    const double lifted = std::clamp(own + lift, 0.0, 1.0);
    const auto& tail = correction.settings.rendererRangeB;
    const double strength = BinOf(correction, bin).strength;
    const auto side = static_cast<std::size_t>(eye);
    std::pair<int, int> range{255, 0};
    const auto& otherLevel = levels[1 - side][static_cast<std::size_t>(BinOf(correction, bin).level)];
    for (const auto& texel : texels(otherLevel, true)) {
        const double seen = Unit(texel[c]);
        const double d = Unit(deconv[xgl::LutIndex(Quantised(own + lift), Quantised(seen))]);
        const int value = Quantised(tail[side] + tail[2 + side] * (lifted + strength * (d - lifted)));
        range = {std::min(range.first, value), std::max(range.second, value)};
    }
    return range;
}

Pixel Woven(const WrenXglShaderConstants& w, const WrenLayout& layout, const WrenScene& scene,
            const CorrectionTables* tables, int px, int py) {
    const double u = (px + 0.5) / layout.outputWidth, v = (py + 0.5) / layout.outputHeight;
    const double eu = (u - layout.fit.hOffset) / layout.fit.hScale, ev = (v - layout.fit.vOffset) / layout.fit.vScale;
    if (eu < 0 || eu >= 1 || ev < 0 || ev >= 1) return {{0, 0, 0, 255}};
    Pixel out{{0, 0, 0, 255}};
    const Rgba8 l = Eye(scene, layout, true, eu, ev, out.ambiguous);
    const Rgba8 r = scene.mono ? l : Eye(scene, layout, false, eu, ev, out.ambiguous);
    if (tables) out.tolerance = 1;
    const double columns = w.GetFloat(15), rows = w.GetFloat(14);
    const double y = (py + 0.5) * w.GetFloat(13) - 0.5 * rows * w.GetFloat(13);
    const double yn = (py + 0.5) / rows - 0.5;
    for (int c = 0; c < 3; ++c) {
        const double k = 3.0 * px + c;
        const double x = (k + 0.5) * w.GetFloat(12) - 0.5 * columns * w.GetFloat(12);
        const double xn = (k + 0.5) / columns - 0.5;
        const double viewed = x + w.GetFloat(9) * y + double(w.GetFloat(7)) / w.GetFloat(10) * (x - w.GetFloat(0)) /
                                                          w.GetFloat(2);
        const double t = viewed / (w.GetFloat(8) * (1.0 + w.GetFloat(64))) + w.GetFloat(5) + w.GetFloat(60) +
                         w.GetFloat(68) * yn + w.GetFloat(72) * xn;
        const double phase = t - std::floor(t);
        if (std::abs(phase - 0.5) < kPhaseMargin || phase < kPhaseMargin || phase > 1 - kPhaseMargin)
            out.ambiguous = true;
        if (tables) {
            const auto [low, high] = Corrected(*tables, eu, ev, phase, c, out);
            out.colour[c] = static_cast<std::uint8_t>(low);
            out.spread[c] = high - low;
        } else {
            out.colour[c] = phase < 0.5 ? l[c] : r[c];
        }
    }
    return out;
}

}  // namespace

// The lens is chosen so that the phase steps by 0.2 from subpixel to subpixel and from row to
// row and every phase keeps 0.05 from a switch between the eyes: the viewer's refraction shift
// is folded into the pitch and phase, so float and double evaluations pick the same eye.
WrenXglShaderConstants WrenTestBlock(int width, int height) {
    WrenXglShaderConstants block;
    block.SetFloat(0, 60.0f);
    block.SetFloat(2, 483.0f);
    block.SetFloat(5, 4.59312947f);
    block.SetFloat(7, 0.88f);
    block.SetFloat(8, 0.100112674f);
    block.SetFloat(9, 0.333708915f);
    block.SetFloat(10, 1.617f);
    block.SetFloat(12, 0.021f);
    block.SetFloat(13, 0.063f);
    block.SetFloat(14, static_cast<float>(height));
    block.SetFloat(15, static_cast<float>(3 * width));
    block.SetFloat(60, 0.1f);
    block.SetFloat(64, 0.05f);
    for (std::size_t i = 26; i < 32; ++i) block.SetFloat(i, 7.0f);
    return block;
}

WrenXglShaderConstants WrenColourManagedBlock(int width, int height) {
    WrenXglShaderConstants block = WrenTestBlock(width, height);
    constexpr float kFirst[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) {
            block.SetFloat(32 + 4 * r + c, kFirst[r][c]);
            block.SetFloat(44 + 4 * r + c, r == c ? 0.5f : 0.0f);
        }
    block.SetInt(56, 1);
    block.SetInt(57, 1);
    block.SetFloat(58, 2.2f);
    return block;
}

std::optional<WrenCorrection> WrenLevelReference(int level, const xgl::XglDrawSettings& settings) {
    constexpr std::array<std::pair<int, int>, 3> kCorrectedLevels{{{2, 2}, {3, 1}, {4, 0}}};
    for (const auto& [corrected, mode] : kCorrectedLevels)
        if (level == corrected) return WrenCorrection{mode, settings};
    return std::nullopt;
}

::testing::AssertionResult WovenTargetMatches(const std::vector<std::uint8_t>& actual,
                                              const WrenXglShaderConstants& block, const WrenLayout& layout,
                                              const WrenScene& scene) {
    const int width = layout.targetWidth, height = layout.targetHeight;
    if (actual.size() != 4u * width * height)
        return ::testing::AssertionFailure() << "read-back holds " << actual.size() << " bytes";
    std::optional<CorrectionTables> tables;
    if (scene.correction) tables.emplace(*scene.correction, block, scene, layout);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int px = x - layout.originX, py = y - layout.originY;
            const bool inside = px >= 0 && px < layout.outputWidth && py >= 0 && py < layout.outputHeight;
            Pixel want{layout.cleared ? Rgba8{0, 0, 0, 255} : Rgba8{0, 0, 0, 0}};
            if (inside) want = Woven(block, layout, scene, tables ? &*tables : nullptr, px, py);
            if (want.ambiguous)
                return ::testing::AssertionFailure() << "the lens phase of texel (" << x << ", " << y
                                                     << ") reads too close to a texel edge or a switch between the eyes";
            for (int c = 0; c < 4; ++c) {
                const int got = actual[4 * (static_cast<std::size_t>(y) * width + x) + c];
                if (got < want.colour[c] - want.tolerance || got > want.colour[c] + want.spread[c] + want.tolerance)
                    return ::testing::AssertionFailure() << "texel (" << x << ", " << y << ") channel " << c
                                                         << ": got " << got << ", want " << int(want.colour[c]);
            }
        }
    return ::testing::AssertionSuccess();
}

}  // namespace vaxo::zorq::renderer_testing
