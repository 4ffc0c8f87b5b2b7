#pragma once
// HID input reports. Devices are listed through the device tree (HID interfaces whose instance
// id names "VID_xxxx" and "PID_xxxx"); opening one by its interface path opens the Linux device
// the tree names (/dev/hidrawN), and each read returns one input report.
//
// HidReportPipe is the test backend: a named pipe that a device tree can name as a HID device,
// into which a test writes reports that the opened device then reads one at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vaxo::platform {

struct HidDeviceInfo {
    std::string path;        // the interface path, what HidDevice::openPath takes
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string devicePath;  // the Linux device it stands for
};

// HID interfaces of the device tree with these ids; a zero id matches any.
std::vector<HidDeviceInfo> enumerateHidDevices(std::uint16_t vendorId, std::uint16_t productId);

class HidDevice {
public:
    // Opens the device behind an interface path of the device tree (compared ignoring case);
    // null when the tree does not know the path or the device does not open.
    static std::unique_ptr<HidDevice> openPath(const std::string& interfacePath);
    virtual ~HidDevice() = default;
    // Waits at most `timeout` for one report: its length, 0 on time-out, -1 on error.
    virtual int read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) = 0;
};

class HidReportPipe {
public:
    // A pipe in a fresh temporary folder; null when it cannot be made.
    static std::unique_ptr<HidReportPipe> create();
    virtual ~HidReportPipe() = default;
    virtual const std::string& devicePath() const = 0;
    // Writes one report in one piece (reports up to 4096 bytes are never split).
    virtual bool send(std::span<const std::uint8_t> report) = 0;
};

}  // namespace vaxo::platform
