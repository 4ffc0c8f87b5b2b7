#pragma once
// An independent reference of the Wren panel image: the output area at its centring origin in
// the target (the rest opaque black when the target was cleared, untouched otherwise), the eye
// image placed in the area by the fit (black around it), and each subpixel taken from the left
// or the right eye by the lens phase under it, as the viewer sees it. At the corrected levels
// each subpixel is then corrected for the crosstalk of the other eye, from the colour-managed
// views.
#include <array>
#include <optional>

#include "compositor/parameter_records.hpp"
#include "compositor/xgl_builders.hpp"
#include "support/rendering_cases.hpp"

namespace vaxo::zorq::renderer_testing {

using xr_compositor_if::WrenXglShaderConstants;

// A block whose lens puts a few lens periods on a small panel of width x height pixels, with
// the display's calibration floats set and junk in the words the renderers overwrite.
WrenXglShaderConstants WrenTestBlock(int width, int height);
// The same block with colour management on: the first matrix moves green to red, blue to green
// and red to blue.
WrenXglShaderConstants WrenColourManagedBlock(int width, int height);

struct WrenFit {
    double hScale = 1, vScale = 1, hOffset = 0, vOffset = 0;
};

struct WrenLayout {
    int outputWidth, outputHeight;
    int targetWidth, targetHeight;
    int originX, originY;
    bool cleared;
    WrenFit fit;
};

using WrenHomography = std::array<std::array<float, 4>, 3>;

// The correction a level asks for. Each subpixel shows its eye's colour-managed level, lifted
// by the dark-region lift (mode 0: both eyes by the larger lift, 1: each by its own, 2: none),
// moved towards the deconvolution table's entry at (lifted own level, the other eye's level at
// the blur level of the subpixel's zone bin) by the bin's strength, then through the tail's
// offset and gain. The reference knows the lift only for uniform eye images; with patterned ones
// the mode must be 2.
struct WrenCorrection {
    int mode = 2;
    xgl::XglDrawSettings settings;
};
// Levels 2, 3 and 4 correct with the modes 2, 1 and 0; every other level draws plan A.
std::optional<WrenCorrection> WrenLevelReference(int level, const xgl::XglDrawSettings& settings);

enum class EyeSource {
    SplitSideBySide,   // halves of the side-by-side image copied to output-sized eye images first
    DirectSideBySide,  // halves of the side-by-side image read by the weaving pass itself
    SeparateImages,
};

struct WrenScene {
    const Image* sideBySide = nullptr;
    const Image* left = nullptr;
    const Image* right = nullptr;
    EyeSource source = EyeSource::SplitSideBySide;
    bool mono = false;
    const WrenHomography* leftHomography = nullptr;
    const WrenHomography* rightHomography = nullptr;
    const WrenCorrection* correction = nullptr;
};

// Compares a target read-back with the reference (a corrected subpixel may differ by one level
// of rounding); a texel whose read lands on a texel edge or whose lens phase lies on a switch
// between the eyes (or, corrected, between zone bins that correct differently) would not be a
// fair comparison, and fails it too.
::testing::AssertionResult WovenTargetMatches(const std::vector<std::uint8_t>& actual,
                                              const WrenXglShaderConstants& block, const WrenLayout& layout,
                                              const WrenScene& scene);

}  // namespace vaxo::zorq::renderer_testing
