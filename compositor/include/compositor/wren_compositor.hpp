#pragma once
// The compositor of the MORV-B1 display: the light-field design with the display's own shader
// parameters refreshed every frame, an upright-measured panel box and its own crosstalk mapping.
#include "compositor/weaving_compositor.hpp"
#include "middleware/records/shader_param.hpp"

namespace vaxo::zorq::wren_compositor {

using namespace xr_compositor_if;

class WrenCompositor final : public WeavingCompositor<WrenXglShaderConstants> {
public:
    static constexpr std::int32_t kPanelWidth = 1080;
    static constexpr std::int32_t kPanelHeight = 2160;

    WrenCompositor(const char* installPath, std::uint8_t clientKind, const CompositorEnvironment& environment);

    // The box used when no display record arrives.
    static DeviceBodyBounds DefaultBounds();
    const shader_param::ShaderParam& CachedShaderParam() const { return cachedShaderParam_; }

private:
    DeviceBodyBounds CalcDeviceBodyBounds() override;
    void ApplyLensSpec(const lenticular_lens_spec::LenticularLensSpec& lens) override;
    void BindFurtherAccessors(const XrSessionDataAccess& access) override;
    void ClearFurtherAccessors() override;
    void LoadFurtherRecords() override;
    void RefreshPerFrame() override;
    CrosstalkChoice ChooseCrosstalk(std::int32_t mode, bool enabled, std::int32_t level) const override;

    void ApplyShaderParam(const shader_param::ShaderParam& param, bool withColourEntries);

    RecordAccessor<shader_param::ShaderParam> shaderParamAccessor_;
    shader_param::ShaderParam cachedShaderParam_{};
};

}  // namespace vaxo::zorq::wren_compositor
