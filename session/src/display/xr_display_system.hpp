#pragma once
// The session's owner of the compositor: reads the display records of the graph, gathers each
// frame's submit parameters from the tracking system and hands the frame to the compositor.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "compositor/geometry.hpp"
#include "compositor/xr_compositor_if.hpp"
#include "middleware/session_data_access.hpp"
#include "session/session_types.hpp"

namespace vaxo::zorq::viewcore {

class XrTrackingSystem;
using geometry::Matrix4x4;
using geometry::PoseSet;
using geometry::ProjectionFrustum;
using geometry::ProjectionMatrixSet;
using xr_compositor_if::XrCompositorIF;

class XrDisplaySystem {
public:
    XrDisplaySystem(XrTrackingSystem* trackingSystem, std::uint8_t clientKind);
    ~XrDisplaySystem();

    bool Start(XrSessionDataAccess access);
    bool Stop();
    void CreateCompositor();

    int GetDisplaySpec(SessionDisplaySpec& out);
    int GetTargetMonitorRectangle(std::int32_t out[4]);
    void GetSubmitRequiredParam(ProjectionMatrixSet& projections, PoseSet& currentPoses, PoseSet& renderPoses);
    static Matrix4x4 GetMat(const ProjectionFrustum& frustum);

    int SetColorSpace(std::int32_t a, std::int32_t b, float gamma);
    int SetCompositorParam(const char* key, const void* value);
    int GetCompositorParam(const char* key, void* out);

    int SubmitD3d11(platform::d3d11::Device* device, platform::d3d11::Texture2D* texture, std::uint8_t submitOption,
                    std::uint8_t blend, platform::d3d11::Texture2D* renderTarget);
    int SubmitD3d12(platform::d3d12::CommandQueue* commandQueue, std::uint32_t nodeMask,
                    platform::d3d12::Resource* texture, std::uint8_t submitOption, std::int32_t textureParam,
                    platform::d3d12::Resource* renderTarget);
    int SubmitMultiPassD3d11(platform::d3d11::Device* device, platform::d3d11::Texture2D* leftTexture,
                             platform::d3d11::Texture2D* rightTexture, std::uint8_t submitOption,
                             platform::d3d11::Texture2D* renderTarget);
    int SubmitMultiPassD3d12(void* a1, std::int32_t a2, void* a3, void* a4, std::uint8_t submitOption,
                             std::int32_t a6, void* a7);
    int SubmitOpengl(std::uint32_t texture, std::uint8_t submitOption, std::uint32_t renderTarget);
    int SubmitSubmitMultiPassOpengl(std::uint32_t leftTexture, std::uint32_t rightTexture, std::uint8_t submitOption,
                                    std::uint32_t renderTarget);

private:
    struct FrameParams {
        ProjectionMatrixSet projections{};
        PoseSet currentPoses{};
        PoseSet renderPoses{};
    };
    // The compositor for one submit; it stays alive until the submit returns even when the
    // session is stopped meanwhile.
    std::shared_ptr<XrCompositorIF> compositorForSubmit(FrameParams& params);
    std::shared_ptr<XrCompositorIF> compositor();
    XrSessionDataAccess access();

    XrTrackingSystem* trackingSystem_;
    std::uint8_t clientKind_;
    std::mutex creationMutex_;
    std::mutex mutex_;  // guards access_ and compositor_: settings threads, render thread, graph thread
    XrSessionDataAccess access_;
    std::shared_ptr<XrCompositorIF> compositor_;
};

}  // namespace vaxo::zorq::viewcore
