#pragma once
// The compositor of the MORV-A1 display: weaves the eye images for a viewer it locates in the
// panel's own frame, with crosstalk correction chosen by the application or the system.
#include "compositor/weaving_compositor.hpp"

namespace vaxo::zorq::lfd_compositor {

using namespace xr_compositor_if;

class LfdCompositor final : public WeavingCompositor<XglShaderConstants> {
public:
    static constexpr std::int32_t kPanelWidth = 3840;
    static constexpr std::int32_t kPanelHeight = 2160;
    static constexpr float kDisplayTiltRad = 0.785398f;

    LfdCompositor(const char* installPath, std::uint8_t clientKind, const CompositorEnvironment& environment);

private:
    DeviceBodyBounds CalcDeviceBodyBounds() override;
    void ApplyLensSpec(const lenticular_lens_spec::LenticularLensSpec& lens) override;
    CrosstalkChoice ChooseCrosstalk(std::int32_t mode, bool enabled, std::int32_t level) const override;
};

}  // namespace vaxo::zorq::lfd_compositor
