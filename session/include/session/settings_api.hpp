#pragma once
// The settings family of libviewcore.so: display, camera, tracking, audio and logging
// settings of a session's display. Gated exports answer -4 on another product before they
// look at the session; then a null session gives -5; the rest is the query's code.
#include <cstdint>

#include "session/session_types.hpp"
#include "session/setting_exports_table.hpp"
#include "session/viewcore_export.hpp"

namespace vaxo::zorq::viewcore {

using settings::ShaderParam;

#define VIEWCORE_DECLARE_GET(name, key, type, gate) VIEWCORE_API std::int32_t name(XrSession* session, type* out);
#define VIEWCORE_DECLARE_SET(name, key, type, gate) VIEWCORE_API std::int32_t name(XrSession* session, type value);
#define VIEWCORE_DECLARE_COMMAND(name, key, gate) VIEWCORE_API std::int32_t name(XrSession* session);
#define VIEWCORE_DECLARE_BYTE_COMMAND(name, key, gate) \
    VIEWCORE_API std::int32_t name(XrSession* session, std::int32_t value);
#define VIEWCORE_DECLARE_SPECIAL(name, key, direction, size, gate, route)
VIEWCORE_SETTING_EXPORTS(VIEWCORE_DECLARE_GET, VIEWCORE_DECLARE_SET, VIEWCORE_DECLARE_COMMAND,
                         VIEWCORE_DECLARE_BYTE_COMMAND, VIEWCORE_DECLARE_SPECIAL)
#undef VIEWCORE_DECLARE_GET
#undef VIEWCORE_DECLARE_SET
#undef VIEWCORE_DECLARE_COMMAND
#undef VIEWCORE_DECLARE_BYTE_COMMAND
#undef VIEWCORE_DECLARE_SPECIAL

// `size` in: the buffer's bytes (width x height x channels); set to 0 when the get fails.
VIEWCORE_API std::int32_t GetCameraImageBuffer(XrSession* session, std::uint64_t* size, std::uint8_t* buffer);
VIEWCORE_API std::int32_t GetCameraImageSize(XrSession* session, std::int32_t* width, std::int32_t* height,
                                             std::int32_t* channels);
// The application's crosstalk mode, kept by the session's compositor only.
VIEWCORE_API std::int32_t GetCrosstalkCorrectionSettings(XrSession* session, std::int32_t* mode);
VIEWCORE_API std::int32_t SetCrosstalkCorrectionSettings(XrSession* session, std::int32_t mode);
// The system mode: asked of the nodes, then of the compositor, whose answer is returned.
VIEWCORE_API std::int32_t GetCrosstalkCorrectionSystemSettings(XrSession* session, std::int32_t* mode);
VIEWCORE_API std::int32_t SetCrosstalkCorrectionSystemSettings(XrSession* session,
                                                               const CrosstalkCorrectionSystemSettings* settings);
// The path comes in a block of 248 UTF-16 characters allocated with malloc; the caller frees it.
VIEWCORE_API std::int32_t GetLoggingFolderPath(XrSession* session, char16_t** path);
// 1 to 247 characters, NUL-terminated.
VIEWCORE_API std::int32_t SetLoggingFolderPath(XrSession* session, const char16_t* path);
// A value 0..3 in <local app data>/Vaxo/Orvane/config/openxr/settings.bin; the first argument
// is not read.
VIEWCORE_API std::int32_t GetOpenxrBridgeDisabledAndNumBuffsers(void* unused, std::int32_t* value);
VIEWCORE_API std::int32_t SetOpenxrBridgeDisabledAndNumBuffsers(void* unused, std::uint32_t value);
// Copies at most count - 1 characters and a terminating zero.
VIEWCORE_API std::int32_t GetSoftwareVersion(XrSession* session, char* buffer, std::int32_t count);
// The cached tilt; each call starts a refresh 500 ms later when none is pending.
VIEWCORE_API std::int32_t GetSystemTiltDegree(XrSession* session, std::int32_t* degree);
// A null callback stops the notifications.
VIEWCORE_API std::int32_t SetAudioVolumeCallback(XrSession* session, AudioVolumeCallback callback);
// Only the position is used: the head is turned to look at the display's centre.
VIEWCORE_API std::int32_t SetStubHeadPose(XrSession* session, const Pose* pose);

}  // namespace vaxo::zorq::viewcore
