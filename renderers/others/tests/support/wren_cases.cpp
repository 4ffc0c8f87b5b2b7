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

Rgba8 Eye(const WrenScene& scene, const WrenLayout& layout, bool left, double u, double v, bool& ambiguous) {
    Warp(left ? scene.leftHomography : scene.rightHomography, u, v);
    const double half = left ? 0.0 : 0.5;
    switch (scene.source) {
        case EyeSource::SplitSideBySide: {
            // The centre of the split texel that the weaving pass reads.
            ambiguous = ambiguous || NearEdge(u * layout.outputWidth) || NearEdge(v * layout.outputHeight);
            const double su = (std::clamp(std::floor(u * layout.outputWidth), 0.0, layout.outputWidth - 1.0) + 0.5) /
                              layout.outputWidth;
            const double sv = (std::clamp(std::floor(v * layout.outputHeight), 0.0, layout.outputHeight - 1.0) +
                               0.5) / layout.outputHeight;
            return Texel(*scene.sideBySide, half + 0.5 * su, sv, ambiguous);
        }
        case EyeSource::DirectSideBySide: return Texel(*scene.sideBySide, half + 0.5 * std::clamp(u, 0.0, 1.0), v, ambiguous);
        case EyeSource::SeparateImages: return Texel(left ? *scene.left : *scene.right, u, v, ambiguous);
    }
    return {};
}

struct Pixel {
    Rgba8 colour;
    bool ambiguous = false;
};

Pixel Woven(const WrenXglShaderConstants& w, const WrenLayout& layout, const WrenScene& scene, int px, int py) {
    const double u = (px + 0.5) / layout.outputWidth, v = (py + 0.5) / layout.outputHeight;
    const double eu = (u - layout.fit.hOffset) / layout.fit.hScale, ev = (v - layout.fit.vOffset) / layout.fit.vScale;
    if (eu < 0 || eu >= 1 || ev < 0 || ev >= 1) return {{0, 0, 0, 255}};
    Pixel out{{0, 0, 0, 255}};
    const Rgba8 l = Eye(scene, layout, true, eu, ev, out.ambiguous);
    const Rgba8 r = scene.mono ? l : Eye(scene, layout, false, eu, ev, out.ambiguous);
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
        out.colour[c] = phase < 0.5 ? l[c] : r[c];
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

::testing::AssertionResult WovenTargetMatches(const std::vector<std::uint8_t>& actual,
                                              const WrenXglShaderConstants& block, const WrenLayout& layout,
                                              const WrenScene& scene) {
    const int width = layout.targetWidth, height = layout.targetHeight;
    if (actual.size() != 4u * width * height)
        return ::testing::AssertionFailure() << "read-back holds " << actual.size() << " bytes";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int px = x - layout.originX, py = y - layout.originY;
            const bool inside = px >= 0 && px < layout.outputWidth && py >= 0 && py < layout.outputHeight;
            Pixel want{layout.cleared ? Rgba8{0, 0, 0, 255} : Rgba8{0, 0, 0, 0}};
            if (inside) want = Woven(block, layout, scene, px, py);
            if (want.ambiguous)
                return ::testing::AssertionFailure() << "the lens phase of texel (" << x << ", " << y
                                                     << ") reads too close to a texel edge or a switch between the eyes";
            for (int c = 0; c < 4; ++c) {
                const int got = actual[4 * (static_cast<std::size_t>(y) * width + x) + c];
                if (got != want.colour[c])
                    return ::testing::AssertionFailure() << "texel (" << x << ", " << y << ") channel " << c
                                                         << ": got " << got << ", want " << int(want.colour[c]);
            }
        }
    return ::testing::AssertionSuccess();
}

}  // namespace vaxo::zorq::renderer_testing
