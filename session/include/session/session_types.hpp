#pragma once
// The records the session exports take and return.
#include <cstddef>
#include <cstdint>

#include "compositor/geometry.hpp"

namespace vaxo::zorq::viewcore {

class XrSession;

using geometry::Pose;
using geometry::ProjectionFrustum;

// Session states as vaxo_zorqGetSessionState reports them.
enum SessionState : std::int32_t {
    kSessionConstructed = 1,
    kSessionIdle = 2,
    kSessionBegun = 4,
    kSessionRunning = 8,
    kSessionStopping = 16,
};

// Result codes of the session exports.
inline constexpr std::int32_t kSessionOk = 0;
inline constexpr std::int32_t kSessionFailed = -3;
inline constexpr std::int32_t kSessionNoSystem = -4;
inline constexpr std::int32_t kSessionNullHandle = -5;
inline constexpr std::int32_t kSessionJoined = -6;
inline constexpr std::int32_t kSessionNotBegun = -7;
inline constexpr std::int32_t kSessionBegunNotRunning = -8;
inline constexpr std::int32_t kSessionAlreadyRunning = -9;
inline constexpr std::int32_t kSessionNotRunning = -13;
inline constexpr std::int32_t kSessionStillShared = -14;
inline constexpr std::int32_t kSessionSetFailed = -16;
inline constexpr std::int32_t kSessionGetFailed = -17;

struct SessionDisplaySpec {
    float widthM;
    float heightM;
    std::int32_t widthPx;
    std::int32_t heightPx;
    std::int32_t pixelCount;  // width times height
    float tilt;               // radians
};
static_assert(sizeof(SessionDisplaySpec) == 24);
static_assert(offsetof(SessionDisplaySpec, widthPx) == 8);
static_assert(offsetof(SessionDisplaySpec, pixelCount) == 16);
static_assert(offsetof(SessionDisplaySpec, tilt) == 20);

struct MonitorRect {
    std::int32_t left, top, right, bottom;
};
static_assert(sizeof(MonitorRect) == 16);

// The caller's crosstalk settings: the system mode first; the compositor reads only that.
struct CrosstalkCorrectionSystemSettings {
    std::int32_t mode;
    std::uint8_t reserved[16];
};
static_assert(sizeof(CrosstalkCorrectionSystemSettings) == 20);

using AudioVolumeCallback = void (*)(XrSession* session, std::uint8_t volume);
using DebugLogCallback = void (*)(const char* line, int level);

}  // namespace vaxo::zorq::viewcore
