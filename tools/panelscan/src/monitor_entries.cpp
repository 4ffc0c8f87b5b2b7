#include "monitor_entries.hpp"

#include <string>

namespace vaxo::zorq::panelscan {
namespace {

constexpr std::u16string_view kLabelPrefix = u": Display ";

// Identification texts end at the first NUL or after kMaxIdentificationChars characters.
std::u16string identificationText(const std::string& utf8) {
    std::u16string text = Utf8ToWide(utf8);
    text = text.substr(0, text.find(u'\0'));
    if (text.size() > kMaxIdentificationChars) text.resize(kMaxIdentificationChars);
    return text;
}

}  // namespace

std::vector<MonitorIdEntry> QueryFilteredMonitorIds(const platform::DeviceTreeSnapshot& tree,
                                                    std::u16string_view filter) {
    std::vector<MonitorIdEntry> entries;
    for (const auto& monitor : tree.monitors) {
        if (!monitor.active) continue;
        std::u16string friendlyName = identificationText(monitor.friendlyName);
        if (friendlyName.size() < filter.size()) continue;
        if (!filter.empty() && friendlyName.find(filter) == std::u16string::npos) continue;
        entries.push_back({Utf8ToWide(monitor.instanceName), identificationText(monitor.productCode),
                           identificationText(monitor.serialNumber), std::move(friendlyName)});
    }
    return entries;
}

std::vector<MonitorEntry> EnumerateDesktopMonitors(const platform::DeviceTreeSnapshot& tree) {
    std::vector<MonitorEntry> monitors;
    monitors.reserve(tree.monitors.size());
    for (std::size_t i = 0; i < tree.monitors.size(); ++i) {
        const platform::MonitorNode& monitor = tree.monitors[i];
        // The tree lists monitors in desktop order and carries no adapter device name, so the
        // display number is the monitor's position from 1, as the desktop numbers them.
        const std::string number = std::to_string(i + 1);
        MonitorEntry entry;
        // A monitor whose path names no device is left out; one without a path matches every
        // identification record.
        if (!monitor.devicePath.empty()) {
            entry.devicePath = Utf8ToWide(platform::monitorDeviceId(monitor.devicePath));
            if (entry.devicePath.empty()) continue;
        }
        entry.rect = monitor.rect;
        entry.label = std::u16string(kLabelPrefix) + std::u16string(number.begin(), number.end());
        monitors.push_back(std::move(entry));
    }
    return monitors;
}

}  // namespace vaxo::zorq::panelscan
