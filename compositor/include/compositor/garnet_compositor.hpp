/*
 * Declares a compositor whose submit calls, one for each graphics API plus a two-texture OpenGL
 * variant, share one set of draw parameters. Render poses and projections feed the
 * shader-dependent values, and a device settings record supplies the letter-box state. A single
 * templated draw step serves the renderer types, each held in its own slot. The homography switch
 * can be changed between frames through the string-keyed parameter call.
 */
#pragma once
// The compositor of the MORV-A2 display, which tracks the viewer itself: per-eye homographies
// and the display's letter-box state go to the Garnet renderer; no weaving, no crosstalk.
#include <atomic>
#include <tuple>

#include "compositor/compositor_environment.hpp"
#include "compositor/panel_bounds_provider.hpp"
#include "compositor/renderer_slot.hpp"
#include "compositor/xr_compositor_if.hpp"
#include "middleware/records/zkt_device_settings.hpp"

namespace vaxo::zorq::garnet_compositor {

using namespace xr_compositor_if;

class GarnetCompositor final : public XrCompositorIF {
public:
    GarnetCompositor(const char* installPath, const CompositorEnvironment& environment);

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
    void Submit_D3d12(platform::d3d12::CommandQueue* commandQueue, std::uint32_t nodeMask,
                      platform::d3d12::Resource* texture, platform::d3d12::Resource* renderTarget,
                      std::int32_t textureParam, const PoseSet& currentPoses, const PoseSet& renderPoses,
                      const ProjectionMatrixSet& projections, std::uint8_t submitOption) override;
    // OpenGL is the API with a two-texture path here; the Direct3D 11 multi-pass call is not
    // overridden.
    void SubmitMultiPass_Opengl(std::uint32_t leftTexture, std::uint32_t rightTexture, std::uint32_t renderTarget,
                                const PoseSet& currentPoses, const PoseSet& renderPoses,
                                const ProjectionMatrixSet& projections, std::uint8_t submitOption) override;
    // Accepts every key; only the homography switch has an effect.
    bool SetParam(const char* key, const void* value) override;

    const ConstantBufferParam& ConstantBuffer() const { return constantBuffer_; }
    // Refers to the live member, so a caller that needs the values of one particular frame has to
    // copy them.
    const GarnetDrawParam& DrawParam() const { return drawParam_; }
    const DeviceBodyBounds& Bounds() const { return provider_.GetDeviceBodyBounds(); }

private:
    // Takes the render poses but not the current ones, so the latter cannot reach the shader
    // values through this call.
    void UpdateShaderDependencies(const PoseSet& renderPoses, const ProjectionMatrixSet& projections);
    // The letter-box setting for this frame; the last one read when the record does not come
    // within a frame.
    std::uint8_t LetterBoxEnabled();
    // The renderer types differ by API, so a template lets one body drive them all. Being private,
    // it can only be instantiated from this class's own code.
    template <class Renderer>
    void Draw(Renderer& renderer);

    using D3d11Texture = platform::d3d11::Texture2D*;
    using D3d12Resource = platform::d3d12::Resource*;

    // Must stay ahead of the slots: members are destroyed in reverse order, so the factory goes
    // after the renderers.
    GarnetRendererFactory factory_;
    // Declared in reverse order of destruction.
    RendererSlot<GarnetRendererD3d11, std::tuple<D3d11Texture, D3d11Texture>> d3d11_;
    RendererSlot<GarnetRendererD3d12, std::tuple<D3d12Resource, D3d12Resource>> d3d12_;
    RendererSlot<GarnetRendererOpengl, std::tuple<std::uint32_t, std::uint32_t>> opengl_;
    // Separate from the two-name slot above because its tuple also carries the second eye's
    // texture: left, right and target.
    RendererSlot<GarnetRendererOpengl, std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> openglMultiPass_;
    ConstantBufferParam constantBuffer_{};
    GarnetDrawParam drawParam_{};
    PanelBoundsProvider provider_;
    // Source of the letter-box setting. Reads on the frame path have a limit of 16,667
    // microseconds, one frame at 60 Hz, so a late record cannot stall drawing for long.
    RecordAccessor<zkt_device_settings::ZktDeviceSettings> deviceSettingsAccessor_;
    // Atomic, so the switch can be set on one thread while another submits a frame, without a
    // lock. It starts at 0.
    std::atomic<std::uint8_t> homographySetting_{0};
    // Fallback for frames whose record is late; it stays 0 until a first read succeeds. Unlike the
    // switch above it is a plain byte, so it has no protection against access from several
    // threads.
    std::uint8_t letterBox_ = 0;
};

}  // namespace vaxo::zorq::garnet_compositor
