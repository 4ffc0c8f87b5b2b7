#pragma once
// What an OpenXR application can give the runtime beside OpenXR: its window, a view-space
// scale, a pose for one of its spaces and two display settings. The exports only store into
// process-wide values; the OpenXR layer picks them up (the pose and the settings on
// xrPollEvent). The values outlive the runtime object.
#include <atomic>
#include <cstdint>

#include "openxr_zkt/openxr_headers.hpp"

#define VAXO_OPENXR_API extern "C" __attribute__((visibility("default")))

VAXO_OPENXR_API void vaxo_openxrSetAppWindowHandle(void* unused, void* windowHandle);
VAXO_OPENXR_API void vaxo_openxrSetViewSpaceScale(float unused, float scale);
VAXO_OPENXR_API void vaxo_openxrUpdateSpacePose(void* unused, const XrSpace* space, const XrPosef* pose);
VAXO_OPENXR_API void vaxo_openxrSetCameraWindowEnabled(bool enabled);
VAXO_OPENXR_API void vaxo_openxrGetCameraWindowEnabled(bool* enabled);
VAXO_OPENXR_API void vaxo_openxrSetCrosstalkCorrectionSettings(std::int32_t mode);
VAXO_OPENXR_API void vaxo_openxrGetCrosstalkCorrectionSettings(std::int32_t* mode);

namespace vaxo::zorq::viewcore {
class XrSession;
}

namespace vaxo::openxr {

// The export names, for the export-list checks.
inline constexpr const char* kHelperExportNames[] = {
    "vaxo_openxrSetAppWindowHandle",         "vaxo_openxrSetViewSpaceScale",
    "vaxo_openxrUpdateSpacePose",            "vaxo_openxrSetCameraWindowEnabled",
    "vaxo_openxrGetCameraWindowEnabled",     "vaxo_openxrSetCrosstalkCorrectionSettings",
    "vaxo_openxrGetCrosstalkCorrectionSettings",
};

void* AppWindowHandle();
float ViewSpaceScale();

// Takes the pending space pose, if any, and clears it.
bool TakePendingSpacePose(XrSpace& space, XrPosef& pose);

// Brings the camera window and the crosstalk mode of `session` to the requested values;
// `sessionState` is the OpenXR session state.
void SyncSessionSettings(zorq::viewcore::XrSession* session, std::int32_t sessionState);

}  // namespace vaxo::openxr
