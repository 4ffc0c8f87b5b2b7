#pragma once
// An independent reference of the Wren panel image: the output area at its centring origin in
// the target (the rest opaque black when the target was cleared, untouched otherwise), the eye
// image placed in the area by the fit (black around it), and each subpixel taken from the left
// or the right eye by the lens phase under it, as the viewer sees it.
#include <array>

#include "compositor/parameter_records.hpp"
#include "support/rendering_cases.hpp"

namespace vaxo::zorq::renderer_testing {

using xr_compositor_if::WrenXglShaderConstants;

// A block whose lens puts a few lens periods on a small panel of width x height pixels, with
// the display's calibration floats set and junk in the words the renderers overwrite.
WrenXglShaderConstants WrenTestBlock(int width, int height);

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
};

// Compares a target read-back with the reference; a texel whose read lands on a texel edge or
// whose lens phase lies on a switch between the eyes would not be a fair comparison, and fails
// it too.
::testing::AssertionResult WovenTargetMatches(const std::vector<std::uint8_t>& actual,
                                              const WrenXglShaderConstants& block, const WrenLayout& layout,
                                              const WrenScene& scene);

}  // namespace vaxo::zorq::renderer_testing
