/*
 * Lets a caller drive a display without knowing its model: the factory picks an implementation by
 * product id and hands back this interface. The caller then gives it session data and a colour
 * space, and submits frames through the entry point of its graphics API. Single-texture submits
 * must be implemented by each model, while two-texture submits and keyed parameters have defaults
 * that do nothing. Settings without a method of their own pass through SetParam and GetParam as
 * untyped pointers.
 */
#pragma once
// The compositor interface every display model implements, its keyed parameters and the factory.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "compositor/compositor_environment.hpp"
#include "compositor/geometry.hpp"
#include "middleware/session_data_access.hpp"

namespace vaxo::zorq::xr_compositor_if {

using geometry::Matrix4x4;
using geometry::PoseSet;
using geometry::ProjectionMatrixSet;
using viewcore::XrSessionDataAccess;

// Keys of SetParam / GetParam; boolean keys carry one byte, the others an int32.
inline constexpr std::string_view kCrosstalkCorrectionEnabled = "crosstalk-correction-enabled";
inline constexpr std::string_view kCrosstalkCorrectionLevel = "crosstalk-correction-level";
// The "zkt-" prefix is part of the key text. The app-mode, mode and homography keys have it and
// the other three do not, so it cannot be added or dropped by rule.
inline constexpr std::string_view kCrosstalkCorrectionAppMode = "zkt-crosstalk-correction-app-mode";
inline constexpr std::string_view kCrosstalkCorrectionMode = "zkt-crosstalk-correction-mode";
inline constexpr std::string_view kEnableStereo = "enable-stereo";
inline constexpr std::string_view kHomographyEnabled = "zkt-homography-enabled";
// Each view covers a whole string literal, so data() is null-terminated and can be passed as the
// `key` argument. The size is fixed at 6: a seventh entry fails to compile until the size is
// raised, whereas a removed one would leave an empty view at the end.
inline constexpr std::array<std::string_view, 6> kParameterKeys{kCrosstalkCorrectionEnabled,
                                                                 kCrosstalkCorrectionLevel,
                                                                 kCrosstalkCorrectionAppMode,
                                                                 kCrosstalkCorrectionMode,
                                                                 kEnableStereo,
                                                                 kHomographyEnabled};

class XrCompositorIF {
public:
    // Needed because the factory returns a unique_ptr to this base, which deletes the model's
    // object through it.
    virtual ~XrCompositorIF() = default;
    virtual void LoadConstantBuffer(XrSessionDataAccess access) = 0;
    virtual void UnloadConstantBuffer() = 0;
    virtual void SetColorSpace(std::int32_t a, std::int32_t b, float gamma) = 0;
    // Takes no device: OpenGL calls act on the context current on the calling thread, so that
    // context must be current here and own both texture names.
    virtual void Submit_Opengl(std::uint32_t texture, std::uint32_t renderTarget, const PoseSet& currentPoses,
                               const PoseSet& renderPoses, const ProjectionMatrixSet& projections,
                               std::uint8_t submitOption) = 0;
    virtual void Submit_D3d11(platform::d3d11::Device* device, platform::d3d11::Texture2D* texture,
                              platform::d3d11::Texture2D* renderTarget, const PoseSet& currentPoses,
                              const PoseSet& renderPoses, const ProjectionMatrixSet& projections,
                              std::uint8_t submitOption, std::uint8_t blend) = 0;
    // Takes the command queue because Direct3D 12 has no immediate context; recorded work runs
    // only once it is executed on a queue.
    virtual void Submit_D3d12(platform::d3d12::CommandQueue* commandQueue, std::uint32_t nodeMask,
                              platform::d3d12::Resource* texture, platform::d3d12::Resource* renderTarget,
                              std::int32_t textureParam, const PoseSet& currentPoses, const PoseSet& renderPoses,
                              const ProjectionMatrixSet& projections, std::uint8_t submitOption) = 0;
    // The two-texture submits have empty bodies, so a model without them ignores the call. They
    // return nothing, so the caller cannot tell from the call that no frame was drawn.
    virtual void SubmitMultiPass_D3d11(platform::d3d11::Device*, platform::d3d11::Texture2D* /*leftTexture*/,
                                       platform::d3d11::Texture2D* /*rightTexture*/,
                                       platform::d3d11::Texture2D* /*renderTarget*/, const PoseSet&, const PoseSet&,
                                       const ProjectionMatrixSet&, std::uint8_t /*submitOption*/) {}
    virtual void SubmitMultiPass_D3d12(void*, std::int32_t, void*, void*, void*, std::int32_t, const PoseSet&,
                                       const PoseSet&, const ProjectionMatrixSet&, std::uint8_t) {}
    virtual void SubmitMultiPass_Opengl(std::uint32_t /*leftTexture*/, std::uint32_t /*rightTexture*/,
                                        std::uint32_t /*renderTarget*/, const PoseSet&, const PoseSet&,
                                        const ProjectionMatrixSet&, std::uint8_t /*submitOption*/) {}
    // A false result means the parameter was not taken. The pointer has no size, so it must
    // address as many bytes as the key's type needs.
    virtual bool SetParam(const char* /*key*/, const void* /*value*/) { return false; }
    // The default leaves the destination untouched, so read it only after a true result.
    virtual bool GetParam(const char* /*key*/, void* /*destination*/) { return false; }
};

// Chooses the compositor by an exact comparison of the whole product id.
std::unique_ptr<XrCompositorIF> CreateXrCompositor(const char* installPath, const char* productId,
                                                   std::uint8_t clientKind);
// Uses the environment passed in, not the installed one, so a caller can supply its own without
// changing process-wide state.
std::unique_ptr<XrCompositorIF> CreateXrCompositor(const char* installPath, const char* productId,
                                                   std::uint8_t clientKind, const CompositorEnvironment& environment);

}  // namespace vaxo::zorq::xr_compositor_if
