// Monitors of the desktop as device-tree monitors: the identification a Windows listing takes from
// the monitor's EDID, and the device path of its desktop monitor.
#include "platform/devices/edid.hpp"
#include "platform/devices/system_device_tree.hpp"

#include <cstdio>

namespace vaxo::platform {
namespace {

constexpr const char* kMonitorClass = "{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
constexpr const char* kNoIdentification = "Default_Monitor";

// Connector names keep to letters, digits and '-', so that they fit in an instance path.
std::string connectorText(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
        out.push_back(plain ? c : '_');
    }
    return out;
}

}  // namespace

void addRandrMonitors(const std::vector<RandrOutput>& outputs, DeviceTreeSnapshot& tree) {
    for (const RandrOutput& output : outputs) {
        const auto identity = parseEdid(output.edid);
        MonitorNode monitor;
        std::string hardware = kNoIdentification;
        if (identity) {
            char product[5];
            std::snprintf(product, sizeof product, "%04X", identity->productCode);
            hardware = identity->maker + product;
            monitor.friendlyName = identity->name;
            monitor.serialNumber = identity->serialNumber;
            monitor.productCode = product;
        }
        const std::string connector = connectorText(output.name);
        monitor.instanceName = "DISPLAY\\" + hardware + "\\" + connector + "_0";
        monitor.devicePath = "\\\\?\\DISPLAY#" + hardware + "#" + connector + "#" + kMonitorClass;
        monitor.rect = output.rect;
        tree.monitors.push_back(std::move(monitor));
    }
}

DeviceTreeSnapshot readSystemDeviceTree(const std::filesystem::path& sysfsRoot, const RandrSource& randr) {
    DeviceTreeSnapshot tree;
    readSysfsUsbDevices(sysfsRoot, tree);
    addRandrMonitors(randr.outputs(), tree);
    return tree;
}

}  // namespace vaxo::platform
