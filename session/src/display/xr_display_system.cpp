/*
 * Owns the compositor and feeds it, for each submitted frame, the textures together with
 * projections and poses from the tracking system. Start stores the data access and creates the
 * compositor; a submit tries again if there is none yet. The stored access and compositor pointer
 * are shared between threads under mutex_, and methods copy them out and work on the copies
 * without holding the lock. Display size and monitor position don't involve the compositor: they
 * are read from records through the same access.
 */
#include "display/xr_display_system.hpp"

#include <cmath>
#include <exception>
#include <string>

#include "middleware/logging/log_line.hpp"
#include "middleware/records/display_spec.hpp"
#include "middleware/records/window_layout.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "trace/scope.hpp"
#include "tracking/read_node_record.hpp"
#include "tracking/xr_tracking_system.hpp"

namespace vaxo::zorq::viewcore {
namespace {

// A submit reports nothing of the compositor's failures, thrown ones included.
template <class Body>
void SubmitGuarded(const char* method, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        ZORQ_LOG("### ERR ### [DisplaySystem] {}({}) {}: the compositor failed: {}", method, error.what());
    }
}

}  // namespace

// The tracking system is borrowed, not owned, and may be null; submits then go ahead without its
// projections and poses.
XrDisplaySystem::XrDisplaySystem(XrTrackingSystem* trackingSystem, std::uint8_t clientKind)
    : trackingSystem_(trackingSystem), clientKind_(clientKind) {}

// Stop may already have been called: a second run finds no compositor and only resets the access
// again.
XrDisplaySystem::~XrDisplaySystem() { Stop(); }

XrSessionDataAccess XrDisplaySystem::access() {
    std::lock_guard lock(mutex_);
    return access_;
}

// The returned copy shares ownership, so a compositor in use by a submit stays alive even if Stop
// drops the member meanwhile.
std::shared_ptr<XrCompositorIF> XrDisplaySystem::compositor() {
    std::lock_guard lock(mutex_);
    return compositor_;
}

bool XrDisplaySystem::Start(XrSessionDataAccess access) {
    VIEWCORE_TRACE("XrDisplaySystem::", "Start");
    {
        std::lock_guard lock(mutex_);
        // Stored before the compositor is created, because creation loads the constant buffer
        // through this access. The lock is released first, since CreateCompositor takes mutex_
        // itself.
        access_ = access;
    }
    CreateCompositor();
    // True even if no compositor could be created; later submits try again.
    return true;
}

bool XrDisplaySystem::Stop() {
    VIEWCORE_TRACE("XrDisplaySystem::", "Stop");
    std::shared_ptr<XrCompositorIF> stopped;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock, so new callers find no compositor at once, while the unloading
        // below runs without blocking them.
        stopped = std::move(compositor_);
        access_.graphHandle = -1;
        access_.readDataByTime = nullptr;
    }
    if (stopped) stopped->UnloadConstantBuffer();
    return true;
}

void XrDisplaySystem::CreateCompositor() {
    VIEWCORE_TRACE("XrDisplaySystem::", "CreateCompositor");
    // Loading the constant buffer may wait for display records: settings calls must not wait
    // behind it, so only creations are serialised.
    std::lock_guard creating(creationMutex_);
    // Checked while holding creationMutex_: a second thread waits for the first creation to finish
    // and then finds its result instead of making another.
    if (compositor()) return;
    const std::string installPath = GetInstallPath();
    const std::string productId = GetProductId();
    std::shared_ptr<XrCompositorIF> created =
        xr_compositor_if::CreateXrCompositor(installPath.c_str(), productId.c_str(), clientKind_);
    // A failed creation leaves compositor_ empty, and the next submit starts over.
    if (!created) return;
    // Loaded before the pointer is published, so no other thread can get a compositor whose
    // constant buffer hasn't been through loading.
    created->LoadConstantBuffer(access());
    std::lock_guard lock(mutex_);
    compositor_ = std::move(created);
}

int XrDisplaySystem::GetDisplaySpec(SessionDisplaySpec& out) {
    VIEWCORE_TRACE("XrDisplaySystem::", "GetDisplaySpec");
    display_spec::DisplaySpec record;
    // On failure out keeps whatever the caller had put in it, such as defaults.
    if (!ReadNodeRecord(access(), record)) return -3;
    // The record holds millimetres and the session reports metres: 344 becomes 0.344.
    out.widthM = record.widthMm * 0.001f;
    out.heightM = record.heightMm * 0.001f;
    out.widthPx = record.widthPx;
    out.heightPx = record.heightPx;
    // Wraps like the 32-bit product it is, for any record the producer writes.
    out.pixelCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(record.widthPx) *
                                               static_cast<std::uint32_t>(record.heightPx));
    out.tilt = record.tilt;
    return 0;
}

// Fills out in the order left, top, right, bottom; it is left untouched when the record can't be
// read.
int XrDisplaySystem::GetTargetMonitorRectangle(std::int32_t out[4]) {
    VIEWCORE_TRACE("XrDisplaySystem::", "GetTargetMonitorRectangle");
    window_layout::WindowLayout record{};
    if (!ReadNodeRecord(access(), record)) return -3;
    out[0] = record.targetMonitor.left;
    out[1] = record.targetMonitor.top;
    out[2] = record.targetMonitor.right;
    out[3] = record.targetMonitor.bottom;
    return 0;
}

// Builds the same matrix as the OpenGL branch of frustumMatrix, with fixed planes and no change of
// axes or unit. The near distance cancels out of the x and y terms: a view reaching 45 degrees to
// each side has tangents of -1 and 1, which gives at(0, 0) = 1 and at(2, 0) = 0.
Matrix4x4 XrDisplaySystem::GetMat(const ProjectionFrustum& frustum) {
    VIEWCORE_TRACE("XrDisplaySystem::", "GetMat");
    const float n = 0.001f;
    const float f = 1000.0f;
    const float l = std::tan(frustum.angleLeft) * n;
    const float r = std::tan(frustum.angleRight) * n;
    const float t = std::tan(frustum.angleUp) * n;
    const float b = std::tan(frustum.angleDown) * n;
    Matrix4x4 m;
    m.at(0, 0) = 2 * n / (r - l);
    m.at(1, 1) = 2 * n / (t - b);
    m.at(2, 0) = (r + l) / (r - l);
    m.at(2, 1) = (t + b) / (t - b);
    // With these planes the two depth terms come to about -1.000002 and -0.002.
    m.at(2, 2) = -(f + n) / (f - n);
    m.at(2, 3) = -1.0f;
    m.at(3, 2) = -2 * f * n / (f - n);
    return m;
}

void XrDisplaySystem::GetSubmitRequiredParam(ProjectionMatrixSet& projections, PoseSet& currentPoses,
                                             PoseSet& renderPoses) {
    VIEWCORE_TRACE("XrDisplaySystem::", "GetSubmitRequiredParam");
    // Without a tracking system the three sets stay as the caller passed them.
    if (trackingSystem_ == nullptr) return;
    // Taken before the cache update below, while the current poses are taken after it, so the
    // compositor receives both sets for the frame.
    renderPoses = trackingSystem_->GetHeadPoseOnSceneRendering();
    for (std::size_t i = 0; i < kViewIndices.size(); ++i) {
        ProjectionFrustum frustum;
        trackingSystem_->GetProjection(kViewIndices[i], frustum);
        projections[i] = GetMat(frustum);
    }
    // A frame waits at most one frame for the head pose; without one it is drawn with the last poses.
    trackingSystem_->UpdateTrackingResultCache(kSubmitRecordWait);
    // A loop of its own, because the poses must be read after the update; merged into the loop
    // above, they would be those of the previous update.
    for (std::size_t i = 0; i < kViewIndices.size(); ++i) {
        currentPoses[i] = trackingSystem_->GetCurrentPose(kViewIndices[i]);
    }
}

int XrDisplaySystem::SetColorSpace(std::int32_t a, std::int32_t b, float gamma) {
    // Without a compositor the values are dropped, not kept for a later one, and the result is 0
    // all the same.
    if (auto c = compositor()) c->SetColorSpace(a, b, gamma);
    return 0;
}

int XrDisplaySystem::SetCompositorParam(const char* key, const void* value) {
    auto c = compositor();
    // A missing compositor and a refused key give the same -3, so callers can't tell them apart.
    return c && c->SetParam(key, value) ? 0 : -3;
}

int XrDisplaySystem::GetCompositorParam(const char* key, void* out) {
    auto c = compositor();
    return c && c->GetParam(key, out) ? 0 : -3;
}

// Common first step of the submits: makes sure a compositor exists, fills the frame's parameters
// and returns the compositor. The first call may take long, as creation loads the constant buffer.
// A null result means the caller skips drawing.
std::shared_ptr<XrCompositorIF> XrDisplaySystem::compositorForSubmit(FrameParams& params) {
    CreateCompositor();
    GetSubmitRequiredParam(params.projections, params.currentPoses, params.renderPoses);
    return compositor();
}

// Like the other submits, returns 0 whether the frame was drawn, skipped for want of a compositor,
// or failed with an exception.
int XrDisplaySystem::SubmitD3d11(platform::d3d11::Device* device, platform::d3d11::Texture2D* texture,
                                 std::uint8_t submitOption, std::uint8_t blend,
                                 platform::d3d11::Texture2D* renderTarget) {
    VIEWCORE_TRACE("XrDisplaySystem::", "SubmitD3d11");
    FrameParams p;
    if (auto c = compositorForSubmit(p)) {
        SubmitGuarded(__func__, [&] {
            c->Submit_D3d11(device, texture, renderTarget, p.currentPoses, p.renderPoses, p.projections, submitOption,
                            blend);
        });
    }
    return 0;
}

int XrDisplaySystem::SubmitD3d12(platform::d3d12::CommandQueue* commandQueue, std::uint32_t nodeMask,
                                 platform::d3d12::Resource* texture, std::uint8_t submitOption,
                                 std::int32_t textureParam, platform::d3d12::Resource* renderTarget) {
    VIEWCORE_TRACE("XrDisplaySystem::", "SubmitD3d12");
    FrameParams p;
    if (auto c = compositorForSubmit(p)) {
        SubmitGuarded(__func__, [&] {
            // The compositor takes the render target before textureParam, the reverse of this
            // method's own order.
            c->Submit_D3d12(commandQueue, nodeMask, texture, renderTarget, textureParam, p.currentPoses, p.renderPoses,
                            p.projections, submitOption);
        });
    }
    return 0;
}

int XrDisplaySystem::SubmitMultiPassD3d11(platform::d3d11::Device* device, platform::d3d11::Texture2D* leftTexture,
                                          platform::d3d11::Texture2D* rightTexture, std::uint8_t submitOption,
                                          platform::d3d11::Texture2D* renderTarget) {
    VIEWCORE_TRACE("XrDisplaySystem::", "SubmitMultiPassD3d11");
    // Without the application's device there is nothing to draw with, nor to make a renderer on.
    if (device == nullptr) return 0;
    // Reached only with a device, so a call without one neither creates a compositor nor waits for
    // a head pose.
    FrameParams p;
    if (auto c = compositorForSubmit(p)) {
        SubmitGuarded(__func__, [&] {
            c->SubmitMultiPass_D3d11(device, leftTexture, rightTexture, renderTarget, p.currentPoses, p.renderPoses,
                                     p.projections, submitOption);
        });
    }
    return 0;
}

int XrDisplaySystem::SubmitMultiPassD3d12(void* a1, std::int32_t a2, void* a3, void* a4, std::uint8_t submitOption,
                                          std::int32_t a6, void* a7) {
    VIEWCORE_TRACE("XrDisplaySystem::", "SubmitMultiPassD3d12");
    FrameParams p;
    if (auto c = compositorForSubmit(p)) {
        SubmitGuarded(__func__, [&] {
            // a7 goes in ahead of a6. Since a1, a3, a4 and a7 are all void*, the compiler wouldn't
            // notice if two of them were swapped.
            c->SubmitMultiPass_D3d12(a1, a2, a3, a4, a7, a6, p.currentPoses, p.renderPoses, p.projections, submitOption);
        });
    }
    return 0;
}

int XrDisplaySystem::SubmitOpengl(std::uint32_t texture, std::uint8_t submitOption, std::uint32_t renderTarget) {
    VIEWCORE_TRACE("XrDisplaySystem::", "SubmitOpengl");
    FrameParams p;
    if (auto c = compositorForSubmit(p)) {
        SubmitGuarded(__func__, [&] {
            // Both names are plain 32-bit integers, so swapping texture and renderTarget would
            // still compile.
            c->Submit_Opengl(texture, renderTarget, p.currentPoses, p.renderPoses, p.projections, submitOption);
        });
    }
    return 0;
}

int XrDisplaySystem::SubmitSubmitMultiPassOpengl(std::uint32_t leftTexture, std::uint32_t rightTexture,
                                                 std::uint8_t submitOption, std::uint32_t renderTarget) {
    VIEWCORE_TRACE("XrDisplaySystem::", "SubmitSubmitMultiPassOpengl");
    FrameParams p;
    if (auto c = compositorForSubmit(p)) {
        SubmitGuarded(__func__, [&] {
            // The render target comes last in this method's parameters but directly after the two
            // textures here.
            c->SubmitMultiPass_Opengl(leftTexture, rightTexture, renderTarget, p.currentPoses, p.renderPoses,
                                      p.projections, submitOption);
        });
    }
    return 0;
}

}  // namespace vaxo::zorq::viewcore
