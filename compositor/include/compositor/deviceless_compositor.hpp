/*
 * Declares a compositor with a submit entry point for OpenGL, Direct3D 11 and Direct3D 12, plus a
 * two-texture variant for Direct3D 11. Each path has a renderer slot of its own, while one
 * constant buffer, one set of draw flags and one bounds provider serve the whole object. Session
 * data comes in through the load call and is dropped through the unload call.
 */
#pragma once
// The compositor for every product without a display of its own: it hands the application's
// image and target to the deviceless renderer, with no lens or crosstalk processing.
#include <tuple>

#include "compositor/compositor_environment.hpp"
#include "compositor/panel_bounds_provider.hpp"
#include "compositor/renderer_slot.hpp"
#include "compositor/xr_compositor_if.hpp"

namespace vaxo::zorq::deviceless_compositor {

using namespace xr_compositor_if;

class DevicelessCompositor final : public XrCompositorIF {
public:
    // The panel size is a compile-time constant here, since there is no display to ask for it.
    static constexpr std::int32_t kPanelWidth = 3840;
    static constexpr std::int32_t kPanelHeight = 2160;

    DevicelessCompositor(const char* installPath, const CompositorEnvironment& environment);

    void LoadConstantBuffer(XrSessionDataAccess access) override;
    void UnloadConstantBuffer() override;
    void SetColorSpace(std::int32_t a, std::int32_t b, float gamma) override;
    void Submit_Opengl(std::uint32_t texture, std::uint32_t renderTarget, const PoseSet& currentPoses,
                       const PoseSet& renderPoses, const ProjectionMatrixSet& projections,
                       std::uint8_t submitOption) override;
    void Submit_D3d11(platform::d3d11::Device* device, platform::d3d11::Texture2D* texture,
                      platform::d3d11::Texture2D* renderTarget, const PoseSet& currentPoses,
                      const PoseSet& renderPoses, const ProjectionMatrixSet& projections, std::uint8_t submitOption,
                      std::uint8_t blend) override;
    // Direct3D 12 work is submitted through a queue, so this overload takes the application's
    // queue where the Direct3D 11 one takes a device.
    void Submit_D3d12(platform::d3d12::CommandQueue* commandQueue, std::uint32_t nodeMask,
                      platform::d3d12::Resource* texture, platform::d3d12::Resource* renderTarget,
                      std::int32_t textureParam, const PoseSet& currentPoses, const PoseSet& renderPoses,
                      const ProjectionMatrixSet& projections, std::uint8_t submitOption) override;
    // The eyes arrive as separate textures. This is the only multi-pass overload overridden here;
    // for other APIs the interface's own behaviour applies.
    void SubmitMultiPass_D3d11(platform::d3d11::Device* device, platform::d3d11::Texture2D* leftTexture,
                               platform::d3d11::Texture2D* rightTexture, platform::d3d11::Texture2D* renderTarget,
                               const PoseSet& currentPoses, const PoseSet& renderPoses,
                               const ProjectionMatrixSet& projections, std::uint8_t submitOption) override;

    // The reference points into the compositor: it shows later changes and must not outlive the
    // object.
    const ConstantBufferParam& ConstantBuffer() const { return constantBuffer_; }
    const DeviceBodyBounds& Bounds() const { return provider_.GetDeviceBodyBounds(); }

private:
    using D3d11Texture = platform::d3d11::Texture2D*;
    using D3d12Resource = platform::d3d12::Resource*;

    // Declared before the slots, so it is constructed first and outlives every renderer they hold.
    DevicelessRendererFactory factory_;
    // Declared in reverse order of destruction.
    RendererSlot<DevicelessRendererD3d11, std::tuple<D3d11Texture, D3d11Texture>> d3d11_;
    // Uses the same renderer type as the slot above, but its tuple has room for left, right and
    // target, so the two submit styles keep separate state.
    RendererSlot<DevicelessRendererD3d11, std::tuple<D3d11Texture, D3d11Texture, D3d11Texture>> d3d11MultiPass_;
    // The tuple holds plain pointers and so takes no reference on the application's resources.
    RendererSlot<DevicelessRendererD3d12, std::tuple<D3d12Resource, D3d12Resource>> d3d12_;
    RendererSlot<DevicelessRendererOpengl, std::tuple<std::uint32_t, std::uint32_t>> opengl_;
    // Value-initialised, so the accessor returns defined contents even before the first load.
    ConstantBufferParam constantBuffer_{};
    DevicelessDrawFlags flags_{};
    PanelBoundsProvider provider_;
};

}  // namespace vaxo::zorq::deviceless_compositor
