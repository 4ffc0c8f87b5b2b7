// The monitors come from the device tree: its monitor list serves both as the identification
// records (instance name, names, serial) and as the desktop listing (device path, rectangle).
#include "a1/display_discovery.hpp"

#include <platform/devices/device_tree.hpp>

#include <algorithm>
#include <cstdlib>

namespace xrd_xr_dev {
namespace {

// Compared whole and with case, so a longer name or another spelling is not taken.
constexpr std::u16string_view kMorvNames[] = {u"Lyr Display", u"VAXO MORVD"};

// Identification texts end at the first NUL or after kMaxIdentificationChars characters.
std::u16string identificationText(const std::string& utf8) {
    std::u16string text = Utf8ToWide(utf8);
    // Without a NUL, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find(u'\0'));
    if (text.size() > kMaxIdentificationChars) text.resize(kMaxIdentificationChars);
    return text;
}

// Compares only as many characters as both texts have, so an instance name that adds a suffix such
// as "_0" to the id still matches. The first match wins, and the pointer stays valid only while
// ids keeps that record.
const WmiMonitorId* matchingRecord(const std::u16string& id,
                                   const std::vector<std::unique_ptr<WmiMonitorId>>& ids) {
    std::size_t count = id.size();
    for (const auto& record : ids) {
        count = std::min(count, record->instanceName.size());
        if (id.compare(0, count, record->instanceName, 0, count) == 0) return record.get();
    }
    return nullptr;
}

// Serial texts are ASCII in practice; other characters become '?'.
std::string narrowSerial(const std::u16string& wide) {
    std::string serial;
    for (char16_t c : wide) serial.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    // The string is not shortened: ten characters keep size() 10 with a NUL at index 7, so reading
    // it as a C string gives seven.
    if (serial.size() > 7) serial[7] = '\0';  // consumers use the first seven characters
    return serial;
}

// The backslash is part of the test: "USB\VID" passes while "USBSTOR\" fails on its fourth
// character.
bool startsWithUsb(const std::string& id) {
    return id.size() >= 4 && (id[0] == 'U' || id[0] == 'u') && (id[1] == 'S' || id[1] == 's') &&
           (id[2] == 'B' || id[2] == 'b') && id[3] == '\\';
}

}  // namespace

// Appends to ids without clearing it, and takes active monitors with one of the known names. The
// return value is 0 even when none is found.
std::int32_t QueryWmiMonitorIds(const vaxo::platform::DeviceTreeSnapshot& tree,
                                std::vector<std::unique_ptr<WmiMonitorId>>& ids) {
    for (const auto& monitor : tree.monitors) {
        if (!monitor.active) continue;
        std::u16string friendly = identificationText(monitor.friendlyName);
        if (std::find(std::begin(kMorvNames), std::end(kMorvNames), friendly) == std::end(kMorvNames)) continue;
        auto id = std::make_unique<WmiMonitorId>();
        id->friendlyName = std::move(friendly);
        id->instanceName = Utf8ToWide(monitor.instanceName);
        id->serialNumber = identificationText(monitor.serialNumber);
        id->productCode = identificationText(monitor.productCode);
        ids.push_back(std::move(id));
    }
    return 0;
}

// When the environment variable is set, the named file replaces the live device tree. An
// unreadable file gives 1 and leaves the list unchanged instead of falling back to the live tree.
std::int32_t BuildMonitorList(DeviceList& list) {
    const char* file = std::getenv("ORVANE_DEVICE_TREE_FILE");
    if (file != nullptr) {
        std::string error;
        auto tree = vaxo::platform::readDeviceTreeFile(file, &error);
        if (!tree) return 1;
        return BuildMonitorList(list, *tree);
    }
    return BuildMonitorList(list, vaxo::platform::currentDeviceTree());
}

// Works in two passes: the first collects identification records by name, the second matches each
// monitor's device path against them. The records copy the serial, so nothing in the list points
// into the temporary ids.
std::int32_t BuildMonitorList(DeviceList& list, const vaxo::platform::DeviceTreeSnapshot& tree) {
    std::vector<std::unique_ptr<WmiMonitorId>> ids;
    if (QueryWmiMonitorIds(tree, ids) != 0) return 1;
    list.records.clear();
    std::int32_t counter = 0;
    MonitorHandle handle = 0;
    for (const auto& monitor : tree.monitors) {
        // Counts all monitors from 1, before any is skipped, while counter numbers the matches
        // from 0. If only the second of three monitors matches, it gets handle 2, the name
        // \\.\DISPLAY2 and index 0.
        ++handle;
        const std::u16string deviceName = u"\\\\.\\DISPLAY" + Utf8ToWide(std::to_string(handle));
        const Rect rect{monitor.rect.left, monitor.rect.top, monitor.rect.right, monitor.rect.bottom};
        // Windows places the primary monitor at the desktop origin. This comes before the filters
        // below, because the primary is often an ordinary monitor that never enters the records.
        if (rect.left == 0 && rect.top == 0) {
            list.primary = std::make_unique<MonitorRecord>(
                MonitorRecord{handle, std::make_unique<Rect>(Rect{0, 0, rect.right, rect.bottom}), deviceName, {}, 0});
        }
        if (monitor.devicePath.empty()) continue;
        const std::u16string id = Utf8ToWide(vaxo::platform::monitorDeviceId(monitor.devicePath));
        if (id.empty()) continue;
        const WmiMonitorId* match = matchingRecord(id, ids);
        if (match == nullptr) continue;
        list.records.push_back(std::make_unique<MonitorRecord>(
            MonitorRecord{handle, std::make_unique<Rect>(rect), deviceName, narrowSerial(match->serialNumber), counter}));
        ++counter;
    }
    return 0;
}

// The index is the position in list.records, which equals the counter given by BuildMonitorList.
// An index past the end returns 4 and leaves out unchanged.
std::int32_t GetDeviceMonitorInfo(const DeviceList& list, std::uint32_t index, DeviceMonitorInfo& out) {
    if (index >= list.records.size()) return 4;
    const MonitorRecord& record = *list.records[index];
    out = DeviceMonitorInfo{record.monitor, record.deviceName, record.serial};
    return 0;
}

// Appends, so entries already in the vector stay. The rectangles are copied, and the entries
// remain usable after the list is gone.
std::int32_t AppendDeviceListEntries(const DeviceList& list, std::vector<DeviceListEntry>& entries) {
    // Without an origin monitor the entries carry an empty primary rectangle.
    const Rect primary = list.primary ? *list.primary->rect : Rect{};
    for (const auto& record : list.records)
        entries.push_back(DeviceListEntry{record->index, Utf8ToWide(record->serial), *record->rect, primary,
                                          record->monitor});
    return 0;
}

// Takes a new snapshot on each call and replaces the old contents. It reads the live tree even
// when the monitor list came from a file.
void ListUsbDevices(std::vector<std::unique_ptr<UsbDeviceRecord>>& devices) {
    devices.clear();
    const auto tree = vaxo::platform::currentDeviceTree();
    for (const auto& node : tree.nodes) {
        if (!startsWithUsb(node.instanceId)) continue;
        devices.push_back(std::make_unique<UsbDeviceRecord>(
            UsbDeviceRecord{Utf8ToWide(node.instanceId), Utf8ToWide(node.description), Utf8ToWide(node.parentId),
                            static_cast<std::uint32_t>(node.address)}));
    }
}

// Both texts must be found, with case, in the same device record, so the hub has to be the direct
// parent; one further up the tree does not count.
bool IsCameraBehindUsb2Hub(const std::u16string& cameraId, const std::u16string& parentId) {
    std::vector<std::unique_ptr<UsbDeviceRecord>> devices;
    ListUsbDevices(devices);
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) {
        return d->instanceId.find(cameraId) != std::u16string::npos &&
               d->parentInstanceId.find(parentId) != std::u16string::npos;
    });
}

}  // namespace xrd_xr_dev
