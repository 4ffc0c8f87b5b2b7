/*
 * Adapts the shared weaving compositor to one panel by supplying its size, bounds, lens constants
 * and crosstalk choice. The base class calls these methods while loading records and submitting
 * frames.
 */
#include "compositor/lfd_compositor.hpp"

#include <cmath>

namespace vaxo::zorq::lfd_compositor {

LfdCompositor::LfdCompositor(const char* /*installPath*/, std::uint8_t clientKind,
                             const CompositorEnvironment& environment)
    : WeavingCompositor("LfdCompositor::", clientKind, {kPanelWidth, kPanelHeight}, false, DefaultDeviceBodyBounds(),
                        environment.renderers.lfd, environment) {}

// Needs displaySpecAccessor_ to be set first, which LoadConstantBuffer does. Millimetres become
// metres, so a height of 200 gives H = 0.2, and the tilt splits H into its sine and cosine parts.
DeviceBodyBounds LfdCompositor::CalcDeviceBodyBounds() {
    // The panel of this display stands at a fixed tilt; the record's own tilt is not used.
    const float t = kDisplayTiltRad;
    display_spec::DisplaySpec displaySpec{};
    if (!ReadWithRetry(displaySpecAccessor_, displaySpec)) return DefaultDeviceBodyBounds();
    const float W = displaySpec.widthMm * 0.001f;
    const float H = displaySpec.heightMm * 0.001f;
    return MakeDeviceBodyBounds(W, H * std::sin(t), H * std::cos(t));
}

// Overwrites the construction defaults in slots 6 to 13. The record's numbering does not follow
// the slots, and three values are scaled by 0.001: a param1 of 846 puts 0.846 in slot 8.
void LfdCompositor::ApplyLensSpec(const lenticular_lens_spec::LenticularLensSpec& lens) {
    constants_.SetInt(6, lens.param7);
    constants_.SetFloat(7, static_cast<float>(lens.param2));
    constants_.SetFloat(8, static_cast<float>(lens.param1) * 0.001f);
    constants_.SetFloat(9, static_cast<float>(lens.param4));
    constants_.SetFloat(10, static_cast<float>(lens.param3));
    constants_.SetFloat(11, static_cast<float>(lens.param0));
    constants_.SetFloat(12, lens.param5 * 0.001f);
    constants_.SetFloat(13, lens.param6 * 0.001f);
}

// Mode 0 forces correction off, and modes 2 to 4 force it on at level mode - 1. Other modes,
// including 1, leave the caller's enabled flag and level in charge.
CrosstalkChoice LfdCompositor::ChooseCrosstalk(std::int32_t mode, bool enabled, std::int32_t level) const {
    switch (mode) {
        case 0: return {false, 1};
        case 2: return {true, 1};
        case 3: return {true, 2};
        case 4: return {true, 3};
        default: return {enabled, level};
    }
}

}  // namespace vaxo::zorq::lfd_compositor
