// Finding the MORV-A2 displays: monitor identification, desktop monitors and device interfaces
// from the device tree.
#include "a2b1/common/pose_log.hpp"
#include "a2b1/ga/ga_device.hpp"

#include <charconv>

namespace qxz::ga_dev {
namespace {

constexpr std::size_t kMaxIdentificationChars = 62;

// Cuts at the first NUL before applying the length limit, so padding after the NUL does not count.
// Without a NUL, find returns npos and the whole text is kept. The limit counts UTF-16 units, not
// characters.
std::u16string identificationText(const std::string& utf8) {
    std::u16string text = Utf8ToWide(utf8);
    text = text.substr(0, text.find(u'\0'));
    if (text.size() > kMaxIdentificationChars) text.resize(kMaxIdentificationChars);
    return text;
}

}  // namespace

// Returns one record for each active monitor whose friendly name contains the filter. The
// comparison is case-sensitive and sees the name after it was shortened, and an empty filter
// accepts every active monitor.
std::vector<MonitorIdEntry> QueryMonitorIds(const vaxo::platform::DeviceTreeSnapshot& tree,
                                            std::u16string_view filter) {
    std::vector<MonitorIdEntry> entries;
    for (const auto& monitor : tree.monitors) {
        if (!monitor.active) continue;
        std::u16string friendlyName = identificationText(monitor.friendlyName);
        if (friendlyName.size() < filter.size() || friendlyName.find(filter) == std::u16string::npos) continue;
        std::u16string serial = identificationText(monitor.serialNumber);
        // The serial has a second limit of its own, applied after the general one.
        if (serial.size() > kSerialNumberChars) serial.resize(kSerialNumberChars);
        entries.push_back({Utf8ToWide(monitor.instanceName), identificationText(monitor.productCode),
                           std::move(serial), std::move(friendlyName)});
    }
    return entries;
}

// Unlike QueryMonitorIds, this does not test the active flag, so inactive monitors in the snapshot
// are listed too.
std::vector<GaDisplayEntry> EnumerateMonitorEntries(const vaxo::platform::DeviceTreeSnapshot& tree) {
    std::vector<GaDisplayEntry> monitors;
    for (const auto& monitor : tree.monitors) {
        GaDisplayEntry entry;
        // A monitor whose path names no device is left out; one without a path matches every
        // identification record.
        if (!monitor.devicePath.empty()) {
            entry.devicePath = Utf8ToWide(vaxo::platform::monitorDeviceId(monitor.devicePath));
            if (entry.devicePath.empty()) continue;
        }
        entry.rect = monitor.rect;
        monitors.push_back(std::move(entry));
    }
    return monitors;
}

// One interface without a node discards the entries gathered so far, so the result is either
// complete or empty. A caller cannot tell such a failure from a class that has no interfaces.
std::vector<PortInterfaceEntry> ListDeviceInterfaces(const vaxo::platform::DeviceTreeSnapshot& tree,
                                                     vaxo::platform::DeviceInterfaceClass interfaceClass) {
    std::vector<PortInterfaceEntry> list;
    for (const auto& i : tree.interfacesOf(interfaceClass)) {
        const auto* node = tree.findNode(i.instanceId);
        if (node == nullptr) return {};  // the node cannot be located
        PortInterfaceEntry entry;
        entry.instanceId = Utf8ToWide(i.instanceId);
        entry.deviceDesc = Utf8ToWide(node->description);
        entry.friendlyName = Utf8ToWide(node->friendlyName);
        entry.parentId = Utf8ToWide(node->parentId);
        // A parent that is not in the tree is no error: the entry is kept with an empty
        // grandparentId.
        if (const auto* parent = tree.findNode(node->parentId)) entry.grandparentId = Utf8ToWide(parent->parentId);
        entry.interfacePath = Utf8ToWide(i.interfacePath);
        entry.address = node->address;
        list.push_back(std::move(entry));
    }
    return list;
}

// Takes the digits between the last "(COM" and the last ")". In "Port (COM12)" these are at 5 and
// 11, so two characters from position 9 are read and the result is 12. Zero means that no number
// was found.
std::int32_t ComPortNumber(std::u16string_view friendlyName) {
    const auto open = friendlyName.rfind(u"(COM");
    const auto close = friendlyName.rfind(u')');
    if (open == std::u16string_view::npos || close == std::u16string_view::npos || close < open + 4) return 0;
    std::string digits;
    for (char16_t c : friendlyName.substr(open + 4, close - open - 4)) {
        // Tested before narrowing, because U+0131 would otherwise lose its high byte and pass as
        // the digit 1.
        if (c > 0x7F) return 0;
        digits.push_back(static_cast<char>(c));
    }
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole text must be consumed, so "(COM12a)" gives 0, as do "(COM)" with no digits and a
    // number too large for an int32.
    if (error != std::errc{} || end != digits.data() + digits.size()) return 0;
    return number;
}

// Skips only the bracket, so "Port (COM12)" gives "COM12". The part after COM is not checked:
// "(COMx)" gives "COMx" here but 0 from ComPortNumber.
std::string ComPortNameOf(std::u16string_view friendlyName) {
    const auto open = friendlyName.rfind(u"(COM");
    const auto close = friendlyName.rfind(u')');
    if (open == std::u16string_view::npos || close == std::u16string_view::npos || close < open + 1) return {};
    return WideToUtf8(friendlyName.substr(open + 1, close - open - 1));
}

}  // namespace qxz::ga_dev
