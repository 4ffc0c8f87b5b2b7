#pragma once
// The device tree as the system reports it: the USB devices from sysfs (ids, serial numbers,
// parents; the serial ports, HID devices and cameras the kernel made of them) and the monitors
// from X11 RandR with their EDID (maker, product and serial, place on the desktop). Names follow
// the Windows listings the display code matches (device_tree.hpp); the README's Linux table
// shows the mapping.
#include "platform/devices/device_tree.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vaxo::platform {

// One output of the X screen that shows part of the desktop.
struct RandrOutput {
    std::string name;  // the connector, "HDMI-1"
    MonitorRect rect;
    std::vector<std::uint8_t> edid;  // empty when the monitor gave none
};

class RandrSource {
public:
    virtual ~RandrSource() = default;
    // In the screen's order; empty when there is no X display.
    virtual std::vector<RandrOutput> outputs() const = 0;
};

// The X display named by $DISPLAY.
std::unique_ptr<RandrSource> x11RandrSource();

inline constexpr const char* kSysfsRoot = "/sys";

void readSysfsUsbDevices(const std::filesystem::path& sysfsRoot, DeviceTreeSnapshot& tree);
void addRandrMonitors(const std::vector<RandrOutput>& outputs, DeviceTreeSnapshot& tree);

DeviceTreeSnapshot readSystemDeviceTree(const std::filesystem::path& sysfsRoot, const RandrSource& randr);

}  // namespace vaxo::platform
