/*
 * Lists the Garnet draw cases and computes on the CPU the colour each panel texel should have.
 * Three results of one case must agree: GarnetEyeImages makes its source images, GarnetSetup its
 * constant block, and GarnetExpected follows a panel texel back into those images. The reference
 * works from panel to source, so warp and letter box act on the sampling position, not on the
 * image.
 */
#include "support/garnet_cases.hpp"

#include <cmath>

namespace vaxo::zorq::renderer_testing {

namespace {

using Rows = std::array<std::array<float, 4>, 3>;
constexpr Rows kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
// Halves the width and moves right by a quarter: an affine warp.
constexpr Rows kAffine{{{0.5f, 0, 0.25f, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
// A projective warp: the divisor grows across the half.
constexpr Rows kProjective{{{1, 0, 0, 0}, {0, 0.9f, 0.05f, 0}, {0.3f, 0, 1, 0}}};

xr_compositor_if::GarnetDrawParam Frame(std::uint8_t homography, std::uint8_t letterBox, Rows left = kIdentity,
                                        Rows right = kIdentity, std::uint8_t blend = 0) {
    xr_compositor_if::GarnetDrawParam f;
    f.homographyEnabled = homography;
    f.letterBoxEnabled = letterBox;
    f.blend = blend;
    f.leftHomography = left;
    f.rightHomography = right;
    return f;
}

}  // namespace

const std::vector<GarnetCase>& GarnetCases() {
    static const std::vector<GarnetCase> cases = [] {
        std::vector<GarnetCase> v{
            {"identity warp shows each eye in its half", 8, 8, Frame(1, 0)},
            {"affine and projective warps per eye", 8, 8, Frame(1, 0, kAffine, kProjective)},
            {"disabled homography ignores the matrices", 8, 8, Frame(0, 0, kAffine, kProjective)},
            {"letter box of a wide eye image adds bars above and below", 8, 4, Frame(0, 1)},
            {"letter box of a narrow eye image adds bars left and right", 4, 8, Frame(0, 1)},
            {"letter box after the warp", 8, 4, Frame(1, 1, kAffine, kAffine)},
            {"letter box off stretches a wide eye image", 8, 4, Frame(0, 0)},
            {"separate eye textures", 8, 8, Frame(1, 0, kAffine, kIdentity), true},
        };
        // Colour cases are picked by position: entry 2 is the channel swap and entry 1 the
        // disabled management, so reordering ColourCases() changes what these two cases test.
        v.push_back({"colour constants reach the pass", 8, 8, Frame(0, 0), false, false, ColourCases()[2]});
        v.push_back({"colour management off ignores the matrices", 8, 8, Frame(1, 1, kAffine, kProjective), false,
                     false, ColourCases()[1]});
        return v;
    }();
    return cases;
}

GarnetImages GarnetEyeImages(const GarnetCase& c) {
    return {PatternImage(2 * c.eyeWidth, c.eyeHeight, 7), PatternImage(c.eyeWidth, c.eyeHeight, 8),
            PatternImage(c.eyeWidth, c.eyeHeight, 9)};
}

xr_compositor_if::ConstantBufferParam GarnetSetup(const GarnetCase& c) {
    auto setup = StartBlock(kGarnetPanelWidth, kGarnetPanelHeight);
    if (c.colour) c.colour->change(setup);
    return setup;
}

Rgba8 GarnetExpected(const GarnetCase& c, const GarnetImages& images, int x, int y) {
    const Rgba8 black{0, 0, 0, 255};
    const double u = (x + 0.5) / kGarnetPanelWidth;
    double v = (y + 0.5) / kGarnetPanelHeight;
    if (c.mirrored) v = 1.0 - v;
    const bool left = u < 0.5;
    // Each half is stretched back to 0..1: column 11 gives u = 0.71875 and s = 0.4375, which is
    // column 3 of an 8-wide eye.
    double s = left ? 2 * u : 2 * u - 1, t = v;
    if (c.frame.homographyEnabled) {
        const Rows& h = left ? c.frame.leftHomography : c.frame.rightHomography;
        const double w = h[2][0] * s + h[2][1] * t + h[2][2];
        // The new s waits in hx because t still needs the old one.
        const double hx = (h[0][0] * s + h[0][1] * t + h[0][2]) / w;
        t = (h[1][0] * s + h[1][1] * t + h[1][2]) / w;
        s = hx;
    }
    if (c.frame.letterBoxEnabled) {
        const double eyeAspect = double(c.eyeWidth) / c.eyeHeight;
        const double halfAspect = (kGarnetPanelWidth / 2.0) / kGarnetPanelHeight;
        // For an unwarped 8 x 4 eye, halfAspect / eyeAspect is 1 / 2, so t becomes (t - 0.25) /
        // 0.5: panel rows 0, 1, 6 and 7 leave the range and rows 2 to 5 show the image.
        if (eyeAspect > halfAspect) t = (t - (1 - halfAspect / eyeAspect) / 2) / (halfAspect / eyeAspect);
        if (eyeAspect < halfAspect) s = (s - (1 - eyeAspect / halfAspect) / 2) / (eyeAspect / halfAspect);
    }
    // The upper bound is exclusive: s = 1 in the left half would read the right eye's first column
    // of the side-by-side image. Black returned here skips the colour step.
    if (s < 0 || s >= 1 || t < 0 || t >= 1) return black;
    const int ex = static_cast<int>(std::floor(s * c.eyeWidth)), ey = static_cast<int>(std::floor(t * c.eyeHeight));
    Rgba8 texel = c.separateEyeTextures ? (left ? images.left : images.right).At(ex, ey)
                                        : images.sideBySide.At(left ? ex : ex + c.eyeWidth, ey);
    // Alpha is set aside before the colour step and put back after it, so colour settings affect
    // only red, green and blue; without blending it is 255 whatever the texel holds.
    const std::uint8_t alpha = c.frame.blend ? texel[3] : 255;
    if (c.colour) texel = Expected(*c.colour, texel);
    texel[3] = alpha;
    return texel;
}

}  // namespace vaxo::zorq::renderer_testing
