#pragma once
// Where the display sits on the desktop, beside the primary monitor.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::window_layout {

// Desktop pixel coordinates.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};
static_assert(sizeof(Rect) == 16);
static_assert(offsetof(Rect, left) == 0);
static_assert(offsetof(Rect, top) == 4);
static_assert(offsetof(Rect, right) == 8);
static_assert(offsetof(Rect, bottom) == 12);

struct WindowLayout {
    static constexpr std::string_view kDataName = "WindowLayout";

    Rect targetMonitor;   // the display's monitor
    Rect primaryMonitor;  // the monitor at the desktop origin
};
static_assert(sizeof(WindowLayout) == 32);
static_assert(offsetof(WindowLayout, targetMonitor) == 0);
static_assert(offsetof(WindowLayout, primaryMonitor) == 16);

// A 3840 x 2160 display to the right of a 1920 x 1080 primary monitor.
inline constexpr WindowLayout kStubWindowLayout{{1920, 0, 5760, 2160}, {0, 0, 1920, 1080}};

}  // namespace vaxo::zorq::window_layout
