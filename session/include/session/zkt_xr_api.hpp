/*
 * Gives applications a session interface shaped like OpenXR, with begin and end calls for the
 * session and for each frame, view location and event polling, plus extension calls for devices,
 * display geometry, camera and crosstalk. It uses the same XrSession handle type as the vaxo_zorq
 * functions. Data crosses in plain structs, several with their size pinned by an assertion because
 * callers are built separately from the library. Some functions take an untyped pointer where
 * others take the session. A last group of names is generated from a macro list.
 */
#pragma once
// The OpenXR-style family of libviewcore.so for native applications without the OpenXR
// loader. Poses and projections come in the coordinate convention and length unit chosen at
// session creation; results are OpenXR result codes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compositor/geometry.hpp"
#include "session/session_types.hpp"
#include "session/viewcore_export.hpp"

namespace vaxo::zorq::viewcore {

using geometry::Matrix4x4;

struct ZktXrSessionCreateInfo {
    std::int32_t reserved;
    std::int32_t coordinateSystem;  // 0..3
    std::int32_t unit;              // 0 metres, 1 centimetres, 2 millimetres
};

struct ZktXrDeviceInfo {
    std::int32_t deviceIndex;
    // char16_t is 2 bytes everywhere, whereas wchar_t is 4 on Linux and would double this array.
    char16_t name[256];
    MonitorRect rectA;
    MonitorRect rectB;
};
// 4 for the index, 512 for the name and 16 for each rectangle.
static_assert(sizeof(ZktXrDeviceInfo) == 548);

// zkt_xrLocateViews takes a pointer to these, so the size is also the stride from one view to the
// next.
struct ZktXrView {
    Pose pose;
    std::uint8_t notWritten[16];
};
// 28 for the pose and 16 for the tail; dropping the tail would shift every view after the first.
static_assert(sizeof(ZktXrView) == 44);

// The API matters because clip-space depth runs from -1 to 1 in OpenGL by convention and from 0 to
// 1 in Direct3D; a matrix made for one gives wrong depth in the other.
struct ZktXrProjectionMatrixInfo {
    std::int32_t graphicsApi;  // 0 OpenGL, 1 Direct3D
    std::int32_t coordinateSystem;
    // Both planes scale with the unit: a near plane at 0.1 metres is 10 in a centimetre session
    // and 100 in a millimetre one.
    float nearZ;  // in the session's unit
    float farZ;
    std::uint8_t reverseDepth;
};

// Here the tilt stands before the pixel sizes, unlike in SessionDisplaySpec, so copy field by
// field and never as a block.
struct ZktXrPlatformSpecificData {
    float widthM;
    float heightM;
    float tilt;
    std::int32_t widthPx;
    std::int32_t heightPx;
};
static_assert(sizeof(ZktXrPlatformSpecificData) == 20);

// The first 20 bytes are laid out as in SessionDisplaySpec; the pose then takes the place of the
// tilt.
struct ZktXrDisplayLocation {
    float widthM;
    float heightM;
    std::int32_t widthPx;
    std::int32_t heightPx;
    std::int32_t pixelCount;
    Pose pose;
};
// Five 4-byte fields and a 28-byte pose.
static_assert(sizeof(ZktXrDisplayLocation) == 48);

// Carries both values at once, so a caller who wants to change one should first fill in the other
// with its current value.
struct ZktXrCameraSettings {
    float gain;  // 0..1
    std::uint8_t autoExposure;
};

// The switch is a 4-byte integer, not a single byte like autoExposure above.
struct ZktXrColorManagementSettings {
    std::int32_t enabled;
    float gamma;
};

using ZktXrDeviceList = std::vector<ZktXrDeviceInfo>;

VIEWCORE_API std::int32_t zkt_xrCreateSession(const ZktXrSessionCreateInfo* info, XrSession** session);
VIEWCORE_API std::int32_t zkt_xrBeginSession(XrSession* session);
VIEWCORE_API std::int32_t zkt_xrEndSession(XrSession* session);
VIEWCORE_API std::int32_t zkt_xrDestroySession(XrSession** session);
VIEWCORE_API std::int32_t zkt_xrBeginFrame(XrSession* session);
VIEWCORE_API std::int32_t zkt_xrEndFrame(XrSession* session);
VIEWCORE_API std::int32_t zkt_xrLocateViews(XrSession* session, const void* unused, ZktXrView* views);
VIEWCORE_API std::int32_t zkt_xrPollEvent(XrSession* session, std::int32_t* state);

// Passes a std::vector through a C-linkage function, so the caller must be C++ built with a
// compatible standard library.
VIEWCORE_API std::int32_t zkt_xr_extEnumerateDevices(ZktXrDeviceList* devices);
// An XrSession pointer converts to const void* silently, so passing a session compiles although
// the signature does not ask for one.
VIEWCORE_API std::int32_t zkt_xr_extGetDevice(const void* unused, ZktXrDeviceInfo* device);
VIEWCORE_API std::int32_t zkt_xr_extGetDeviceState(const void* unused, std::int32_t* state);
VIEWCORE_API std::int32_t zkt_xr_extGetPlatformSpecificData(XrSession* session, ZktXrPlatformSpecificData* data);
VIEWCORE_API std::int32_t zkt_xr_extLocateDisplay(XrSession* session, const void* unused,
                                                  ZktXrDisplayLocation* location);
// The coordinate system comes from `info` and is separate from the field given at session
// creation, so it must be filled in for each request.
VIEWCORE_API std::int32_t zkt_xr_extGetProjectionMatrix(XrSession* session, const ZktXrProjectionMatrixInfo* info,
                                                        Matrix4x4* matrices);
VIEWCORE_API std::int32_t zkt_xr_extGetCameraGain(XrSession* session, float* gain);
VIEWCORE_API std::int32_t zkt_xr_extSetCameraGain(XrSession* session, float gain);
VIEWCORE_API std::int32_t zkt_xr_extGetCameraSettings(XrSession* session, ZktXrCameraSettings* settings);
VIEWCORE_API std::int32_t zkt_xr_extSetCameraSettings(XrSession* session, const ZktXrCameraSettings* settings);
VIEWCORE_API std::int32_t zkt_xr_extShowCapturedImageWindow(XrSession* session, std::int32_t show);
// The untyped pointer accepts a buffer of any size without complaint, while the setter below
// insists on the 20-byte struct.
VIEWCORE_API std::int32_t zkt_xr_extGetCrosstalkCorrectionSystemSettings(XrSession* session, void* settings);
VIEWCORE_API std::int32_t zkt_xr_extSetCrosstalkCorrectionSystemSettings(
    XrSession* session, const CrosstalkCorrectionSystemSettings* settings);
// Yields a one-byte flag, not the int32 mode that GetCrosstalkCorrectionSettings gives.
VIEWCORE_API std::int32_t zkt_xr_extGetCrosstalkCorrectionSettings(const void* unused, std::uint8_t* enabled);
VIEWCORE_API std::int32_t zkt_xr_extSetCrosstalkCorrectionSettings();
VIEWCORE_API std::int32_t zkt_xr_extSetColorManagementSettings(XrSession* session,
                                                               const ZktXrColorManagementSettings* settings);
VIEWCORE_API std::int32_t zkt_xr_extSetGraphicsAPI(const void* unused, std::int32_t graphicsApi);
VIEWCORE_API std::int32_t zkt_xr_extSetRenderDevice(const void* unused, void* device);
VIEWCORE_API std::int32_t zkt_xr_extGenerateTextureAndShaders(const void* unused, const std::uint64_t* texture1,
                                                              const std::uint64_t* texture2,
                                                              const std::uint64_t* texture3);

// Names only: each does nothing and returns 0.
#define VIEWCORE_INERT_EXPORTS(X)                       \
    X(zkt_xr_debugGetFloatWithQuery)                    \
    X(zkt_xr_debugGetIntWithQuery)                      \
    X(zkt_xr_debugGetStringWithQuery)                   \
    X(zkt_xr_debugGetViewpointCompositorParams)         \
    X(zkt_xr_debugSetFloatWithQuery)                    \
    X(zkt_xr_debugSetIntWithQuery)                      \
    X(zkt_xr_debugSetStringWithQuery)                   \
    X(zkt_xr_debugSetViewpointCompositorParams)         \
    X(zkt_xr_extEnableTemperatureCompensation)          \
    X(zkt_xr_extGetCrosstalkCorrectionSettings_v1_1_0)  \
    X(zkt_xr_extSetCrosstalkCorrectionSettings_v1_1_0)  \
    X(zkt_xr_extGetPerformanceMode)                     \
    X(zkt_xr_extSetPerformanceMode)                     \
    X(zkt_xr_extPauseHeadTracking)                      \
    X(zkt_xr_extResumeHeadTracking)                     \
    X(zkt_xr_extSaveUserSettings)                       \
    X(zkt_xr_extSetDebugLogCallback)
// C-linkage symbols carry no parameter types, so the empty parameter list does not show in the
// exported name.
#define VIEWCORE_DECLARE_INERT(name) VIEWCORE_API std::int32_t name();
// Turns each listed name into a declaration. The list macro stays defined afterwards, unlike the
// declaring macro, so that a source file can expand it again with a macro that writes the bodies.
VIEWCORE_INERT_EXPORTS(VIEWCORE_DECLARE_INERT)
#undef VIEWCORE_DECLARE_INERT

}  // namespace vaxo::zorq::viewcore
