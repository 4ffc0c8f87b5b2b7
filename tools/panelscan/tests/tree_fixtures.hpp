#pragma once
// Monitors as a device-tree file would describe them.
#include <platform/devices/device_tree.hpp>

#include <string>

namespace vaxo::zorq::panelscan::testing {

inline constexpr const char* kA2FriendlyName = "Lyr Display HX";
inline constexpr const char* kB1FriendlyName = "Lyr Display JW";

// A monitor whose identification instance is its device id plus the usual "_0" suffix; its desktop
// monitor's interface path carries the same device id.
inline platform::MonitorNode Monitor(const std::string& friendlyName, const std::string& uid,
                                     platform::MonitorRect rect, bool active = true) {
    const std::string id = "LYR0001#5&1a2b3c&0&UID" + uid;
    return {"DISPLAY\\LYR0001\\5&1a2b3c&0&UID" + uid + "_0", friendlyName, "SN" + uid, "PC" + uid, active,
            "\\\\?\\DISPLAY#" + id + "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", rect};
}

inline constexpr platform::MonitorRect kPrimary{0, 0, 2560, 1440};
inline constexpr platform::MonitorRect kLeft{-3840, 0, 0, 2160};
inline constexpr platform::MonitorRect kRight{2560, 0, 6400, 2160};
inline constexpr platform::MonitorRect kBelow{0, 1440, 1920, 2520};

}  // namespace vaxo::zorq::panelscan::testing
