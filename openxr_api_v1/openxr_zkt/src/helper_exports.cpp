/*
 * Passes settings between the exported helper functions and the runtime. The exports don't touch
 * the session: they store a request, which SyncSessionSettings later compares with the session's
 * value and applies if it differs. The exported getters therefore return the value of the last
 * sync, not the latest request. A space pose takes a similar path, but is handed over once through
 * TakePendingSpacePose.
 */
#include "openxr_zkt/helper_exports.hpp"

#include <mutex>

#include "openxr_zkt/space_math.hpp"
#include "session/settings_api.hpp"

namespace vaxo::openxr {
namespace {

std::atomic<void*> appWindowHandle{nullptr};
std::atomic<bool> cameraWindowRequested{false};
std::atomic<bool> cameraWindowCurrent{false};
std::atomic<bool> cameraWindowSynced{false};
std::atomic<std::int32_t> crosstalkModeRequested{0};
std::atomic<std::int32_t> crosstalkModeCurrent{0};
std::atomic<float> viewSpaceScale{10.0f};

// Space and pose belong together, so one mutex guards both; separate atomics could pair a new
// space with an old pose.
std::mutex pendingPoseMutex;
XrSpace pendingSpace = XR_NULL_HANDLE;
XrPosef pendingPose = kIdentityPose;

}  // namespace

void* AppWindowHandle() { return appWindowHandle.load(); }
float ViewSpaceScale() { return viewSpaceScale.load(); }

// Taking the pose empties the slot, so each update is delivered at most once. A second update
// before the take replaces the first, and on false the outputs stay untouched.
bool TakePendingSpacePose(XrSpace& space, XrPosef& pose) {
    std::lock_guard lock(pendingPoseMutex);
    if (pendingSpace == XR_NULL_HANDLE) return false;
    space = pendingSpace;
    pose = pendingPose;
    pendingSpace = XR_NULL_HANDLE;
    pendingPose = kIdentityPose;
    return true;
}

// Relies on the numeric order of the OpenXR states: synchronized (3), visible (4) and focused (5)
// pass, the others return at once.
void SyncSessionSettings(zorq::viewcore::XrSession* session, std::int32_t sessionState) {
    if (sessionState < XR_SESSION_STATE_SYNCHRONIZED || sessionState > XR_SESSION_STATE_FOCUSED) return;
    // The session's camera window state is read once; after that the current value is tracked
    // here. As the request starts as false, a session that begins with the window on has it turned
    // off by the first sync unless it was requested.
    if (!cameraWindowSynced) {
        bool current = false;
        zorq::viewcore::GetCameraWindowEnabled(session, &current);
        cameraWindowCurrent = current;
        cameraWindowSynced = true;
    }
    if (const bool requested = cameraWindowRequested; requested != cameraWindowCurrent) {
        zorq::viewcore::SetCameraWindowEnabled(session, requested);
        cameraWindowCurrent = requested;
    }
    // The crosstalk mode is read again at each sync, so a change made elsewhere is set back to the
    // requested mode.
    std::int32_t mode = 0;
    zorq::viewcore::GetCrosstalkCorrectionSettings(session, &mode);
    crosstalkModeCurrent = mode;
    if (const std::int32_t requested = crosstalkModeRequested; requested != crosstalkModeCurrent) {
        zorq::viewcore::SetCrosstalkCorrectionSettings(session, requested);
        crosstalkModeCurrent = requested;
    }
}

}  // namespace vaxo::openxr

using namespace vaxo::openxr;

void vaxo_openxrSetAppWindowHandle(void*, void* windowHandle) { appWindowHandle = windowHandle; }

void vaxo_openxrSetViewSpaceScale(float, float scale) { viewSpaceScale = scale; }

void vaxo_openxrUpdateSpacePose(void*, const XrSpace* space, const XrPosef* pose) {
    if (space == nullptr || pose == nullptr) return;
    std::lock_guard lock(pendingPoseMutex);
    pendingSpace = *space;
    pendingPose = *pose;
}

void vaxo_openxrSetCameraWindowEnabled(bool enabled) { cameraWindowRequested = enabled; }

void vaxo_openxrGetCameraWindowEnabled(bool* enabled) {
    if (enabled != nullptr) *enabled = cameraWindowCurrent;
}

void vaxo_openxrSetCrosstalkCorrectionSettings(std::int32_t mode) { crosstalkModeRequested = mode; }

void vaxo_openxrGetCrosstalkCorrectionSettings(std::int32_t* mode) {
    if (mode != nullptr) *mode = crosstalkModeCurrent;
}
