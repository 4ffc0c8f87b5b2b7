/*
 * Feeds the weaving compositor base with what this panel needs: device body bounds, and shader
 * constants written to fixed slots of constants_. Lens values arrive through ApplyLensSpec. Shader
 * parameters come through shaderParamAccessor_, with retries in LoadFurtherRecords and by a single
 * attempt per frame in RefreshPerFrame, and both paths end in ApplyShaderParam.
 */
#include "compositor/wren_compositor.hpp"

#include <bit>
#include <cmath>

namespace vaxo::zorq::wren_compositor {
namespace {

// The tilt t is in radians. The defaults below give a height of 0.13608 * cos(0.4363) = 0.1233 and
// a depth of 0.13608 * sin(0.4363) = 0.0575.
DeviceBodyBounds BoundsFromTilt(float W, float H, float t) {
    // Height and depth are measured the other way round on this display.
    return MakeDeviceBodyBounds(W, H * std::cos(t), H * std::sin(t));
}

}  // namespace

WrenCompositor::WrenCompositor(const char* /*installPath*/, std::uint8_t clientKind,
                               const CompositorEnvironment& environment)
    : WeavingCompositor("WrenCompositor::", clientKind, {kPanelWidth, kPanelHeight}, true, DefaultBounds(), environment.renderers.wren,
                        environment) {}

// The constructor calls this for a base-class argument, before the base exists, so it must not
// depend on object state.
DeviceBodyBounds WrenCompositor::DefaultBounds() {
    return BoundsFromTilt(std::bit_cast<float>(0x3D8B588Eu), 0.13608f, 0.43633232f);
}

DeviceBodyBounds WrenCompositor::CalcDeviceBodyBounds() {
    display_spec::DisplaySpec displaySpec{};
    if (!ReadWithRetry(displaySpecAccessor_, displaySpec)) return DefaultBounds();
    return BoundsFromTilt(displaySpec.widthMm * 0.001f, displaySpec.heightMm * 0.001f, displaySpec.tilt);
}

void WrenCompositor::ApplyLensSpec(const lenticular_lens_spec::LenticularLensSpec& lens) {
    const float param3 = static_cast<float>(lens.param3);
    constants_.SetInt(6, lens.param7);
    constants_.SetFloat(7, static_cast<float>(lens.param2));
    constants_.SetFloat(8, static_cast<float>(lens.param1));
    constants_.SetFloat(9, static_cast<float>(lens.param4));
    constants_.SetFloat(10, param3);
    constants_.SetFloat(11, static_cast<float>(lens.param0));
    constants_.SetFloat(12, lens.param5 * 0.001f);
    constants_.SetFloat(13, lens.param6 * 0.001f);
    // Slots 18 and 19 derive from slot 10 and must change with it: a param3 of 4 gives 4, 0.25 and
    // 16.
    constants_.SetFloat(18, 1.0f / param3);
    constants_.SetFloat(19, param3 * param3);
}

void WrenCompositor::BindFurtherAccessors(const XrSessionDataAccess& access) { shaderParamAccessor_.SetAccessor(access); }

void WrenCompositor::ClearFurtherAccessors() { shaderParamAccessor_.ClearAccessor(); }

void WrenCompositor::ApplyShaderParam(const shader_param::ShaderParam& param, bool withColourEntries) {
    // A NaN counts as "not 0" and is taken.
    if (!(param.compensatedXgl == 0.0f)) constants_.SetFloat(5, param.compensatedXgl);
    if (withColourEntries) {
        constants_.SetFloat(22, param.param9);
        constants_.SetFloat(23, param.param10);
        constants_.SetFloat(24, param.param11);
        constants_.SetFloat(25, param.param12);
    }
    // The ten values go to slots 60, 64 and so on up to 96, leaving the three slots between
    // neighbours alone.
    for (std::size_t i = 0; i < 10; ++i) constants_.SetFloat(60 + 4 * i, param.constants[i]);
}

void WrenCompositor::LoadFurtherRecords() {
    shader_param::ShaderParam param{};
    if (ReadWithRetry(shaderParamAccessor_, param)) {
        cachedShaderParam_ = param;
    } else {
        // A failed read still writes the constants, from a default record, while
        // cachedShaderParam_ keeps its earlier value.
        param = shader_param::ShaderParam{};
    }
    ApplyShaderParam(param, true);
}

void WrenCompositor::RefreshPerFrame() {
    shader_param::ShaderParam param{};
    // With no new record, the constants and the cache stay as the last successful read left them.
    if (!shaderParamAccessor_.Get(param)) return;
    cachedShaderParam_ = param;
    ApplyShaderParam(param, false);
}

CrosstalkChoice WrenCompositor::ChooseCrosstalk(std::int32_t mode, bool enabled, std::int32_t level) const {
    switch (mode) {
        case 0: return {false, 1};
        case 1: return {enabled, enabled ? 1 : level};
        case 2:
        case 3:
        case 4: return {true, 1};
        default: return {enabled, level};
    }
}

}  // namespace vaxo::zorq::wren_compositor
