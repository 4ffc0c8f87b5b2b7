// MORV-B1 discovery over the device tree: identification instances whose friendly name names
// the model, paired with the desktop monitors they drive.
#include "a2b1/wn/wn_device.hpp"

#include <algorithm>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::vaxo::platform::DeviceTreeSnapshot;
using ::vaxo::platform::MonitorRect;

// The first monitor at the desktop origin; without one, the last monitor.
MonitorRect primaryRectOf(const std::vector<GaDisplayEntry>& monitors) {
    auto it = std::find_if(monitors.begin(), monitors.end(),
                           [](const auto& m) { return m.rect.left == 0 && m.rect.top == 0; });
    return it != monitors.end() ? it->rect : monitors.back().rect;
}

}  // namespace

std::optional<std::vector<GaDisplayEntry>> DiscoverWnDisplays(const DeviceTreeSnapshot& tree) {
    const auto ids = ::qxz::ga_dev::QueryMonitorIds(tree, kWnMonitorFilter);
    const auto monitors = ::qxz::ga_dev::EnumerateMonitorEntries(tree);
    if (monitors.empty()) return std::nullopt;
    const MonitorRect primary = primaryRectOf(monitors);
    std::vector<GaDisplayEntry> found;
    found.reserve(ids.size());
    for (const auto& monitor : monitors) {
        // The compare length only shrinks over the instances of one monitor.
        std::size_t compareLength = monitor.devicePath.size();
        for (const auto& id : ids) {
            compareLength = std::min(compareLength, id.instanceName.size());
            if (found.size() == ids.size()) break;
            if (monitor.devicePath.compare(0, compareLength, id.instanceName, 0, compareLength) != 0) continue;
            GaDisplayEntry entry;
            entry.index = static_cast<std::int32_t>(found.size());
            entry.serialNumber = id.serialNumber;
            entry.rect = monitor.rect;
            entry.primaryRect = primary;
            found.push_back(std::move(entry));
        }
    }
    return found;
}

}  // namespace com::vaxo::zkt::small_dev
