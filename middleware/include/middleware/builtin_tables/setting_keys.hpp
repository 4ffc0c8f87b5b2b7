/*
 * Lists, per component, the setting keys that belong to it, as compile-time text with no sizes or
 * directions. Each row pairs a component with a fixed array filled from the front, so a reader
 * walks the keys up to the first empty view.
 */
#pragma once
// The setting keys each component answers or sends.
#include <array>
#include <string_view>

namespace vaxo::zorq::builtin_tables {

struct ComponentKeys {
    std::string_view component;
    // The MORV-A2 row uses all 18 places, so one more key there needs a larger array.
    std::array<std::string_view, 18> keys;  // unused places are empty
};

// A key does not identify one component: `ga-lens-shift-enabled` stands in four rows, and the two
// compositor rows hold the same six keys. A search by key therefore has to go through all rows.
// Spelling counts, as some keys use hyphens and others underscores.
inline constexpr ComponentKeys kComponentKeys[] = {
    {"light-field compositor",
     {"crosstalk-correction-enabled", "crosstalk-correction-level", "enable-stereo",
      "zkt-crosstalk-correction-app-mode", "zkt-crosstalk-correction-mode",
      "zkt-homography-enabled"}},
    {"Wren compositor",
     {"crosstalk-correction-enabled", "crosstalk-correction-level", "enable-stereo",
      "zkt-crosstalk-correction-app-mode", "zkt-crosstalk-correction-mode",
      "zkt-homography-enabled"}},
    {"stub head-pose node", {"stub-head-pose", "ga-lens-shift-enabled"}},
    {"MORV-A1 camera node", {"zkt-auto-exposure-enabled", "zkt-camera-gain", "camera-white-barance"}},
    {"head-tracking node",
     {"zkt-camera-image-data", "zkt-camera-image-info", "ga-lens-shift-enabled",
      "zkt-auto-logging-enabled", "zkt-set-logging-folder-path", "zkt-logging-start-stop-command",
      "zkt-pause-headpose", "zkt-restart-head-tracking", "zkt_camera_window_enabled",
      "zkt_tracking_mode"}},
    {"MORV-A2 device node",
     {"zkt-camera-image-data", "zkt-camera-image-info", "enable-stereo", "ga-display-letter-box",
      "ga-force-90degree", "ga-force-90degree-also-pose", "ga-is-performance-priority-in-progress",
      "ga-lens-shift-enabled", "zkt-auto-logging-enabled", "zkt-set-logging-folder-path",
      "zkt-logging-start-stop-command", "ga-multi-display-mode", "zkt-pause-headpose",
      "ga-performance-priority-enabled", "ga-pose-smoother-enabled", "zkt_camera_window_enabled",
      "ga-system-tilt-degree", "ga-tilt-degree"}},
    {"MORV-B1 device node",
     {"wn-user-audio-volume-notify", "zkt-camera-image-data", "zkt-camera-image-info",
      "enable-stereo", "ga-lens-shift-enabled", "zkt-auto-logging-enabled",
      "zkt-set-logging-folder-path", "zkt-logging-start-stop-command", "zkt-pause-headpose",
      "ga-pose-smoother-enabled", "wn-shader-param", "zkt_camera_window_enabled"}},
};

}  // namespace vaxo::zorq::builtin_tables
