/*
 * Gives display models one shared path from a submit call to a weaving renderer. The submits for
 * Direct3D 11, Direct3D 12 and OpenGL take textures of their own API but the same pose and
 * projection types, so UpdateShaderDependencies can serve them all. The template parameter fixes
 * the layout of the constant block and, through it, the renderer, parameter and factory types.
 * Subclasses supply the panel box, the lens values and the crosstalk decision through pure virtual
 * functions, and may add records of their own through the optional hooks.
 */
#pragma once
// The design the light-field and Wren compositors share: five renderer slots, the crosstalk
// parameters under a mutex, per-eye homographies, the viewer in the panel frame and the
// constant block handed to the weaving renderer. The subclasses fill in what differs.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <tuple>
#include <utility>

#include "compositor/compositor_environment.hpp"
#include "compositor/geometry_helpers.hpp"
#include "compositor/record_accessor.hpp"
#include "compositor/renderer_slot.hpp"
#include "compositor/xr_compositor_if.hpp"
#include "middleware/records/display_spec.hpp"
#include "middleware/records/lenticular_lens_spec.hpp"
#include "middleware/records/xgl_param.hpp"

namespace vaxo::zorq::xr_compositor_if {

// (enabled, level) of ToDrawInfoCrosstalkCorrectionLevels: 0 when off, else levels 0..3 kept.
std::int32_t ToDrawInfoCrosstalkCorrectionLevels(std::uint8_t enabled, std::int32_t level);

// The two values travel together so that the on/off state and the level come from one decision of
// ChooseCrosstalk.
struct CrosstalkChoice {
    bool enabled;
    std::int32_t level;
};

template <class Constants>
class WeavingCompositor : public XrCompositorIF {
public:
    using Parameters = BasicXglRendererParameters<Constants>;
    using Factory = WeavingRendererFactory<Constants>;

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
    // Only Direct3D 11 and OpenGL have a two-texture form here. SubmitMultiPass_D3d12 is not
    // overridden, so it keeps the empty body of the interface unless a subclass replaces it.
    void SubmitMultiPass_D3d11(platform::d3d11::Device* device, platform::d3d11::Texture2D* leftTexture,
                               platform::d3d11::Texture2D* rightTexture, platform::d3d11::Texture2D* renderTarget,
                               const PoseSet& currentPoses, const PoseSet& renderPoses,
                               const ProjectionMatrixSet& projections, std::uint8_t submitOption) override;
    void SubmitMultiPass_Opengl(std::uint32_t leftTexture, std::uint32_t rightTexture, std::uint32_t renderTarget,
                                const PoseSet& currentPoses, const PoseSet& renderPoses,
                                const ProjectionMatrixSet& projections, std::uint8_t submitOption) override;
    bool SetParam(const char* key, const void* value) override;
    bool GetParam(const char* key, void* destination) override;

    // The renderer level the next submit hands to the renderer.
    std::int32_t MapPluginToRenderer();

    // These four accessors return references into the compositor and take no lock. A reference
    // shows later updates and ends with the object, so copy the value when a snapshot is needed.
    const Constants& ShaderConstants() const { return constants_; }
    const DeviceBodyBounds& Bounds() const { return bounds_; }
    const CrosstalkCorrectionParam& CrosstalkRecord() const { return crosstalk_; }
    const HomographyParam& Homographies() const { return homography_; }
    // The parameters a renderer made now would be built from.
    Parameters MakeRendererParameters() const;

protected:
    // Kept apart from the constant block; WrenCompositor, for example, names an upright panel of
    // 1080 by 2160.
    struct PanelSize {
        std::int32_t width, height;
    };
    // traceClass: the class part of the trace-scope names, "LfdCompositor::" for example.
    WeavingCompositor(const char* traceClass, std::uint8_t clientKind, PanelSize panel, bool d3d11WatchesBlend,
                      const DeviceBodyBounds& initialBounds, const Factory& factory,
                      const CompositorEnvironment& environment);

    // Reads the panel record and builds the box; called once at start.
    virtual DeviceBodyBounds CalcDeviceBodyBounds() = 0;
    // A virtual call made in the base constructor would not reach the subclass, so this and the
    // other pure functions can run only once the subclass part exists.
    virtual void ApplyLensSpec(const lenticular_lens_spec::LenticularLensSpec& lens) = 0;
    // Further start-time reads (after the lens record) and per-frame refreshes.
    virtual void LoadFurtherRecords() {}
    virtual void RefreshPerFrame() {}
    // Forms a pair with ClearFurtherAccessors. A subclass with an accessor beyond the three below,
    // as WrenCompositor has for its shader parameters, overrides both.
    virtual void BindFurtherAccessors(const XrSessionDataAccess&) {}
    virtual void ClearFurtherAccessors() {}
    // Const, so it can only return a decision; storing the result is left to the caller.
    virtual CrosstalkChoice ChooseCrosstalk(std::int32_t mode, bool enabled, std::int32_t level) const = 0;

    template <class Record>
    bool ReadWithRetry(const RecordAccessor<Record>& accessor, Record& out) const {
        // The lambda captures `out` by reference, so each attempt writes straight into the
        // caller's record. A false result promises nothing about what `out` then holds.
        return retry_([&] { return accessor.Get(out); });
    }

    Constants constants_;
    RecordAccessor<display_spec::DisplaySpec> displaySpecAccessor_;
    RecordAccessor<lenticular_lens_spec::LenticularLensSpec> lensSpecAccessor_;
    RecordAccessor<xgl_param::XglParam> xglParamAccessor_;

private:
    void UpdateShaderDependencies(const PoseSet& currentPoses, const PoseSet& renderPoses,
                                  const ProjectionMatrixSet& projections);
    // A template so that one body can serve the three renderer types. The homography comes by
    // pointer, unlike the parameters, so it can be absent.
    template <class Renderer>
    void DriveRenderer(Renderer& renderer, const Parameters& parameters, const HomographyParam* homography);

    using D3d11Texture = platform::d3d11::Texture2D*;
    using D3d12Resource = platform::d3d12::Resource*;

    // Declared in reverse order of destruction.
    RendererSlot<WeavingRendererD3d11<Constants>, std::tuple<D3d11Texture, D3d11Texture, std::uint8_t>> d3d11_;
    // Uses the same renderer type as the slot above but a tuple of three textures, matching the
    // left, right and target arguments. A slot of its own keeps the two submit forms from sharing
    // one renderer.
    RendererSlot<WeavingRendererD3d11<Constants>, std::tuple<D3d11Texture, D3d11Texture, D3d11Texture>>
        d3d11MultiPass_;
    RendererSlot<WeavingRendererD3d12<Constants>, std::tuple<D3d12Resource, D3d12Resource>> d3d12_;
    RendererSlot<WeavingRendererOpengl<Constants>, std::tuple<std::uint32_t, std::uint32_t>> opengl_;
    RendererSlot<WeavingRendererOpengl<Constants>, std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>
        openglMultiPass_;

    // A bare pointer that is not owned: the string given to the constructor must outlive the
    // compositor, as a literal does.
    const char* traceClass_;
    // Members from here on are declared after the renderer slots and are therefore destroyed
    // before them. Destroying a renderer must not reach back into the factory, the store or the
    // mutex.
    Factory factory_;
    std::shared_ptr<CrosstalkSettingsStore> crosstalkStore_;
    RecordRetry retry_;
    PanelSize panel_;
    bool d3d11WatchesBlend_;
    std::uint8_t clientKind_;

    DeviceBodyBounds bounds_;
    Matrix4x4 inversePanelFrame_{};
    HomographyParam homography_{};
    // Starts at 1 although crosstalkEnabled_ starts at 0, so the level alone does not tell whether
    // correction is on.
    std::int32_t crosstalkLevel_ = 1;
    CrosstalkCorrectionParam crosstalk_{};
    // Atomic, as homographyEnabled_ is, so these flags can be read and written without holding
    // mutex_; the plain crosstalk fields cannot.
    std::atomic<std::uint8_t> stereoEnabled_{1};
    std::int32_t colorSpaceA_ = 1;
    std::int32_t colorSpaceB_ = 1;
    // Widened to double, 2.2f is about 2.20000005 and not equal to the double 2.2 in
    // XglDrawSettings, so an exact comparison of the two fails.
    float gamma_ = 2.2f;
    std::uint8_t crosstalkEnabled_ = 0;
    std::atomic<std::uint8_t> homographyEnabled_{0};
    std::mutex mutex_;
};

}  // namespace vaxo::zorq::xr_compositor_if
