/*
 * One macro list drives both the data and the interface of the settings exports.
 * VIEWCORE_SETTING_EXPORTS takes five handler macros and applies one of them to each entry, so
 * whoever expands it decides what an entry becomes: here a row of kSettingExports, in
 * settings_api.hpp a function declaration. The special handler expands to nothing there, so adding
 * an X_SPECIAL entry also needs a declaration written by hand, while the other four kinds are
 * declared from the list alone. settingExport then finds a row by its export name, at compile time
 * where the result is constant.
 */
#pragma once
// The settings exports: name, key, value size, gate and route of each, as one list. The
// generic exports are generated from it, the hand-written ones read their key and size from
// it, and the tests walk it.
//
// X_GET(name, key, value type, gate)      get of one fixed-size value, to the nodes
// X_SET(name, key, value type, gate)      set of one fixed-size value, to the nodes
// X_COMMAND(name, key, gate)              set of the single byte 0, to the nodes
// X_BYTE_COMMAND(name, key, gate)         set of the low byte of an int32 argument
// X_SPECIAL(name, key, direction, size, gate, route)   hand-written export (size 0: the caller's)
#include <cstdint>
#include <string_view>

#include "compositor/geometry.hpp"
#include "middleware/records/shader_param.hpp"

namespace vaxo::zorq::viewcore::settings {

using Pose = geometry::Pose;
using ShaderParam = shader_param::ShaderParam;

// The list writes these enumerators bare and the row macros put Gate:: in front, so renaming one
// means renaming it in the list as well. The argument is macro-expanded before it is pasted in, so
// a macro called None that is visible here, such as the one Xlib defines, would break every
// ungated row.
enum class Gate : std::uint8_t { None, A2, B1 };
// Needed beside the key because a getter and its setter usually share one key: "zkt-camera-gain"
// stands in both the GetCameraGain and the SetCameraGain row. A search by key alone can therefore
// hit the wrong direction.
enum class Direction : std::uint8_t { Get, Set };
// Get, set and command entries are always given Nodes by their row macros. An export with another
// route has to be an X_SPECIAL entry, the one kind that names its route.
enum class Route : std::uint8_t {
    // Special entries use this too when the value does not fit the generic signatures, for example
    // GetCameraImageSize, whose 12-byte value is handed out through three int32 pointers.
    Nodes,                // a keyed query through the session
    // The application's crosstalk mode takes this route in both directions, so no node learns of
    // it through these exports.
    Compositor,           // the session's compositor only
    // Used by the system crosstalk mode. The order matters: the compositor is reached only once
    // the query has succeeded, so a refused query leaves it untouched.
    NodesThenCompositor,  // the query, then on success the compositor
    // Only GetSystemTiltDegree is answered this way; SetSystemTiltDegree uses the same key but is
    // a plain Nodes entry. A value read here can be older than what the nodes hold at that moment.
    CachedNodes,          // a query refreshed in the background, answered from a cache
    // These exports work on a file and not on the display, which is why their first argument is
    // not a session.
    LocalFile,            // a file of this process's user
    // SetAudioVolumeCallback has this route because a function pointer means nothing outside the
    // process that owns it.
    Local,                // nothing leaves the process
};

// clang-format off
#define VIEWCORE_SETTING_EXPORTS(X_GET, X_SET, X_COMMAND, X_BYTE_COMMAND, X_SPECIAL) \
    X_COMMAND(FactoryReset, "ga-display-factory-reset", None) \
    X_GET(GetAudioVolumeNotify, "wn-user-audio-volume-notify", std::uint8_t, B1) \
    X_GET(GetAutoExposureEnabled, "zkt-auto-exposure-enabled", bool, None) \
    X_GET(GetAutoLoggingEnabled, "zkt-auto-logging-enabled", bool, None) \
    X_GET(GetCameraGain, "zkt-camera-gain", float, None) \
    X_SPECIAL(GetCameraImageBuffer, "zkt-camera-image-data", Get, 0, None, Nodes) \
    X_SPECIAL(GetCameraImageSize, "zkt-camera-image-info", Get, 12, None, Nodes) \
    X_GET(GetCameraWindowEnabled, "zkt_camera_window_enabled", bool, None) \
    X_SPECIAL(GetCrosstalkCorrectionSettings, "zkt-crosstalk-correction-app-mode", Get, 4, None, Compositor) \
    X_SPECIAL(GetCrosstalkCorrectionSystemSettings, "zkt-crosstalk-correction-mode", Get, 4, None, NodesThenCompositor) \
    X_GET(GetDeviceTemperature, "wn-temperature", float, B1) \
    X_GET(GetDisplayAlertEnabled, "ga-display-alert-enabled", bool, None) \
    X_GET(GetDisplayBlackLevel, "ga-display-blacklevel", float, None) \
    X_GET(GetDisplayBrightness, "ga-display-brightness", float, None) \
    X_GET(GetDisplayColor, "ga-display-color", float, None) \
    X_GET(GetDisplayColorSpace, "ga-display-color-space", std::int32_t, None) \
    X_GET(GetDisplayColorimetry, "ga-display-colorimetry-mode", std::int32_t, None) \
    X_GET(GetDisplayEOTF, "ga-display-eotf", std::int32_t, None) \
    X_GET(GetDisplayHDR, "ga-display-hdr-mode", std::int32_t, None) \
    X_GET(GetDisplayLetterBoxEnabled, "ga-display-letter-box", bool, None) \
    X_GET(GetDisplayLogoEnabled, "ga-display-logo-enabled", bool, None) \
    X_GET(GetDisplayRGBBiasBlue, "ga-display-rgb-bias-blue", float, None) \
    X_GET(GetDisplayRGBBiasGreen, "ga-display-rgb-bias-green", float, None) \
    X_GET(GetDisplayRGBBiasRed, "ga-display-rgb-bias-red", float, None) \
    X_GET(GetDisplayRGBGainBlue, "ga-display-rgb-gain-blue", float, None) \
    X_GET(GetDisplayRGBGainGreen, "ga-display-rgb-gain-green", float, None) \
    X_GET(GetDisplayRGBGainRed, "ga-display-rgb-gain-red", float, None) \
    X_GET(GetDisplaySharpness, "ga-display-sharpness", std::int32_t, None) \
    X_GET(GetDisplayUserGamma, "ga-display-user-gamma", std::int32_t, None) \
    X_GET(GetDisplayVideoRange, "ga-display-video-range-mode", std::int32_t, None) \
    X_GET(GetFaceDetectMode, "ga-display-face-detect-mode", std::int32_t, None) \
    X_GET(GetFnKeyAssign, "ga-fn-key-assign", std::int32_t, None) \
    X_GET(GetForce90Degree, "ga-force-90degree", bool, A2) \
    X_GET(GetHeadTrackingState, "ga-display-head-tracking-state", bool, None) \
    X_GET(GetInputSignalError, "ga-display-input-signal-error", bool, A2) \
    X_GET(GetIpdUserParam, "ga-ipd-user-param", std::int32_t, None) \
    X_GET(GetIsPerformancePriorityInProgress, "ga-is-performance-priority-in-progress", bool, A2) \
    X_GET(GetLensShiftEnabled, "ga-lens-shift-enabled", bool, None) \
    X_SPECIAL(GetLoggingFolderPath, "zkt-set-logging-folder-path", Get, 496, None, Nodes) \
    X_GET(GetMultiDisplayMode, "ga-multi-display-mode", std::int32_t, A2) \
    X_SPECIAL(GetOpenxrBridgeDisabledAndNumBuffsers, "", Get, 4, None, LocalFile) \
    X_GET(GetPauseHeadPose, "zkt-pause-headpose", bool, None) \
    X_GET(GetPerformancePriorityEnabled, "ga-performance-priority-enabled", bool, None) \
    X_GET(GetPoseSmootherEnabled, "ga-pose-smoother-enabled", bool, A2) \
    X_GET(GetSensorRangeMode, "ga-sensor-range-mode", std::int32_t, None) \
    X_GET(GetShaderParameter, "wn-shader-param", ShaderParam, B1) \
    X_SPECIAL(GetSoftwareVersion, "ga-display-software-version", Get, 16, None, Nodes) \
    X_GET(GetStubHeadPose, "stub-head-pose", Pose, None) \
    X_SPECIAL(GetSystemTiltDegree, "ga-system-tilt-degree", Get, 4, A2, CachedNodes) \
    X_GET(GetTrackingMode, "zkt_tracking_mode", std::int32_t, None) \
    X_GET(GetUserAudioVolume, "ga-user-audio-volume", float, None) \
    X_GET(GetVividexLevel, "ga-vividex-level", std::int32_t, None) \
    X_BYTE_COMMAND(LoggingStartStopCommand, "zkt-logging-start-stop-command", None) \
    X_COMMAND(PQReset, "ga-display-pq-reset", None) \
    X_BYTE_COMMAND(RestartFaceDetection, "zkt-restart-head-tracking", None) \
    X_COMMAND(RestartHeadTracking, "ga-display-restart-head-tracking", None) \
    X_SPECIAL(SetAudioVolumeCallback, "", Set, 0, B1, Local) \
    X_SET(SetAutoExposureEnabled, "zkt-auto-exposure-enabled", bool, None) \
    X_SET(SetAutoLoggingEnabled, "zkt-auto-logging-enabled", bool, None) \
    X_SET(SetCameraGain, "zkt-camera-gain", float, None) \
    X_SET(SetCameraWindowEnabled, "zkt_camera_window_enabled", bool, None) \
    X_SPECIAL(SetCrosstalkCorrectionSettings, "zkt-crosstalk-correction-app-mode", Set, 4, None, Compositor) \
    X_SPECIAL(SetCrosstalkCorrectionSystemSettings, "zkt-crosstalk-correction-mode", Set, 4, None, NodesThenCompositor) \
    X_SET(SetDisplayAlertEnabled, "ga-display-alert-enabled", bool, None) \
    X_SET(SetDisplayBlackLevel, "ga-display-blacklevel", float, None) \
    X_SET(SetDisplayBrightness, "ga-display-brightness", float, None) \
    X_SET(SetDisplayColor, "ga-display-color", float, None) \
    X_SET(SetDisplayColorSpace, "ga-display-color-space", std::int32_t, None) \
    X_SET(SetDisplayColorimetry, "ga-display-colorimetry-mode", std::int32_t, None) \
    X_SET(SetDisplayEOTF, "ga-display-eotf", std::int32_t, None) \
    X_SET(SetDisplayHDR, "ga-display-hdr-mode", std::int32_t, None) \
    X_SET(SetDisplayLetterBoxEnabled, "ga-display-letter-box", bool, None) \
    X_SET(SetDisplayLogoEnabled, "ga-display-logo-enabled", bool, None) \
    X_SET(SetDisplayRGBBiasBlue, "ga-display-rgb-bias-blue", float, None) \
    X_SET(SetDisplayRGBBiasGreen, "ga-display-rgb-bias-green", float, None) \
    X_SET(SetDisplayRGBBiasRed, "ga-display-rgb-bias-red", float, None) \
    X_SET(SetDisplayRGBGainBlue, "ga-display-rgb-gain-blue", float, None) \
    X_SET(SetDisplayRGBGainGreen, "ga-display-rgb-gain-green", float, None) \
    X_SET(SetDisplayRGBGainRed, "ga-display-rgb-gain-red", float, None) \
    X_SET(SetDisplaySharpness, "ga-display-sharpness", std::int32_t, None) \
    X_SET(SetDisplayUserGamma, "ga-display-user-gamma", std::int32_t, None) \
    X_SET(SetDisplayVideoRange, "ga-display-video-range-mode", std::int32_t, None) \
    X_SET(SetFaceDetectMode, "ga-display-face-detect-mode", std::int32_t, None) \
    X_SET(SetFnKeyAssign, "ga-fn-key-assign", std::int32_t, None) \
    X_SET(SetForce90Degree, "ga-force-90degree", bool, A2) \
    X_SET(SetInputSignalError, "ga-display-input-signal-error", bool, A2) \
    X_SET(SetIpdUserParam, "ga-ipd-user-param", std::int32_t, None) \
    X_SET(SetLensShiftEnabled, "ga-lens-shift-enabled", bool, None) \
    X_SPECIAL(SetLoggingFolderPath, "zkt-set-logging-folder-path", Set, 0, None, Nodes) \
    X_SET(SetMultiDisplayMode, "ga-multi-display-mode", std::int32_t, A2) \
    X_SPECIAL(SetOpenxrBridgeDisabledAndNumBuffsers, "", Set, 4, None, LocalFile) \
    X_SET(SetPauseHeadPose, "zkt-pause-headpose", bool, None) \
    X_SET(SetPoseSmootherEnabled, "ga-pose-smoother-enabled", bool, A2) \
    X_SET(SetSensorRangeMode, "ga-sensor-range-mode", std::int32_t, None) \
    X_SPECIAL(SetStubHeadPose, "stub-head-pose", Set, 28, None, Nodes) \
    X_SET(SetSystemTiltDegree, "ga-system-tilt-degree", std::int32_t, A2) \
    X_SET(SetTrackingMode, "zkt_tracking_mode", std::int32_t, None) \
    X_SET(SetUserAudioVolume, "ga-user-audio-volume", float, None) \
    X_SET(SetVividexLevel, "ga-vividex-level", std::int32_t, None) \
    X_COMMAND(StartHeadTracking, "ga-display-start-head-tracking", None) \
    X_COMMAND(StopHeadTracking, "ga-display-stop-head-tracking", None)

// clang-format on

struct SettingExport {
    // The exact identifier of the exported function, made by stringizing the list's name argument,
    // odd spellings included. Correcting a spelling in the list renames the exported symbol as
    // well as this text.
    std::string_view exportName;
    // Views a string literal, so it lives as long as the program and its data() ends in a NUL.
    // That makes it fit to pass where a query wants a const char* key; a view built from part of
    // another string would not give that.
    std::string_view key;
    // Direction as seen by the caller of the export. Do not infer it from the key's wording:
    // "zkt-set-logging-folder-path" is also the key of the getter.
    Direction direction;
    // Bytes of the value in the query, which can differ from the size of the C++ argument. A byte
    // command takes an int32 but has 1 here, SetCrosstalkCorrectionSystemSettings takes a 20-byte
    // struct but has 4, and the logging folder getter has 496 for 248 UTF-16 characters of 2 bytes
    // each. With 0 there is no fixed size to check against.
    std::uint32_t size;
    // Belongs to the single export and not to the key's family, so a getter and a setter each need
    // it spelled out in their own entry.
    Gate gate;
    // Tells a test or a hand-written export where to look for the effect; for a route other than
    // Nodes, a keyed query alone does not describe the call.
    Route route;
};

// The size comes from the value type, so changing the type in the list changes the declared
// signature and the row together. GetCameraGain, for example, becomes {"GetCameraGain",
// "zkt-camera-gain", Direction::Get, 4, Gate::None, Route::Nodes}. The trailing comma lets the
// rows follow one another without separators.
#define VIEWCORE_ROW_GET(name, key, type, gate) {#name, key, Direction::Get, sizeof(type), Gate::gate, Route::Nodes},
// sizeof needs a complete type, which is why the headers for Pose and ShaderParam are included
// above and not just forward declared.
#define VIEWCORE_ROW_SET(name, key, type, gate) {#name, key, Direction::Set, sizeof(type), Gate::gate, Route::Nodes},
// Serves plain and byte commands alike, since both send one byte. The table therefore cannot tell
// the two apart; only the list and the generated signatures do.
#define VIEWCORE_ROW_COMMAND(name, key, gate) {#name, key, Direction::Set, 1, Gate::gate, Route::Nodes},
// Copies the size as given, with no type to derive it from. Whoever changes the value of a
// hand-written export must change this number by hand, for example 28 for a Pose of 28 bytes.
#define VIEWCORE_ROW_SPECIAL(name, key, direction, size, gate, route) \
    {#name, key, Direction::direction, size, Gate::gate, Route::route},
// The handlers are matched by position, so their order must be that of the macro's parameters;
// swapping the get and set handlers would compile and reverse every direction. The command handler
// is passed twice, for plain and for byte commands. Being inline, the array is one object shared
// by all translation units.
inline constexpr SettingExport kSettingExports[] = {VIEWCORE_SETTING_EXPORTS(
    VIEWCORE_ROW_GET, VIEWCORE_ROW_SET, VIEWCORE_ROW_COMMAND, VIEWCORE_ROW_COMMAND, VIEWCORE_ROW_SPECIAL)};
#undef VIEWCORE_ROW_GET
#undef VIEWCORE_ROW_SET
#undef VIEWCORE_ROW_COMMAND
#undef VIEWCORE_ROW_SPECIAL

// The row of an export; a name that is not in the list does not compile where it is constant.
constexpr const SettingExport& settingExport(std::string_view exportName) {
    // A linear scan in list order, so with a duplicated name the first row would win. The
    // reference returned points into kSettingExports and stays valid for the whole program.
    for (const SettingExport& row : kSettingExports) {
        // The whole name is compared, with case: "getCameraGain" does not find GetCameraGain.
        if (row.exportName == exportName) return row;
    }
    // Reaching a throw ends constant evaluation, which is what turns a misspelt name into a
    // compile error. In a call evaluated at run time it throws a const char*, which a handler for
    // std::exception does not catch.
    throw "not a settings export";
}

}  // namespace vaxo::zorq::viewcore::settings
