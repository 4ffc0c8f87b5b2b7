#pragma once
// What the discovery of MORV-A2 and MORV-B1 displays works with: identification instances of
// the attached monitors, and the monitors of the desktop with their rectangles and labels.
#include <platform/devices/device_tree.hpp>
#include "platform/os/text_conversion.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vaxo::zorq::panelscan {

// One identification instance that passed the friendly-name filter.
struct MonitorIdEntry {
    std::u16string instanceName;  // device instance path followed by an instance suffix
    std::u16string productCode;
    std::u16string serialNumber;
    std::u16string friendlyName;
};

// One desktop monitor; also the element of the discovery results.
struct MonitorEntry {
    std::int32_t index = 0;            // position in the result list of its kind
    platform::MonitorRect rect;        // on the virtual desktop, right and bottom exclusive
    platform::MonitorRect primaryRect;
    std::u16string devicePath;         // for matching only; empty in results
    std::u16string label;              // ": Display " and the display number
};

// Identification texts longer than this are cut, as the monitor's own descriptor would be.
inline constexpr std::size_t kMaxIdentificationChars = 62;

using vaxo::platform::Utf8ToWide;

// The active monitors whose friendly name contains `filter`, in listing order.
std::vector<MonitorIdEntry> QueryFilteredMonitorIds(const platform::DeviceTreeSnapshot& tree,
                                                    std::u16string_view filter);

// Every desktop monitor in enumeration order, labelled by its display number.
std::vector<MonitorEntry> EnumerateDesktopMonitors(const platform::DeviceTreeSnapshot& tree);

}  // namespace vaxo::zorq::panelscan
