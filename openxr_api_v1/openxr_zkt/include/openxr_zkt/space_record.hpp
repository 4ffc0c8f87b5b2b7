#pragma once
// One XrSpace: its kind, the action and subaction path of action spaces, and the offset pose
// given at creation, and the handle the runtime gave it.
#include <cstdint>

#include "openxr_zkt/openxr_headers.hpp"

namespace vaxo::openxr {

enum SpaceKind : std::int32_t { kSpaceView = 1, kSpaceLocal = 2, kSpaceStage = 3 };

struct SpaceRecord {
    std::int32_t kind = kSpaceView;
    XrAction action = XR_NULL_HANDLE;
    XrPath subactionPath = XR_NULL_PATH;
    XrPosef offset{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    XrSpace handle = XR_NULL_HANDLE;
};

inline XrSpace HandleOf(const SpaceRecord* record) { return record->handle; }

}  // namespace vaxo::openxr
