#pragma once
// Which monitors are MORV displays, where they lie on the desktop and which serial number each
// reports; and whether the display's camera hangs below a given USB parent device.
#include "a1/device_records.hpp"
#include "platform/os/text_conversion.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vaxo::platform {
struct DeviceTreeSnapshot;
}

namespace xrd_xr_dev {

struct WmiMonitorId {
    std::u16string instanceName;
    std::u16string productCode;
    std::u16string serialNumber;
    std::u16string friendlyName;
};

struct MonitorRecord {
    MonitorHandle monitor = 0;
    std::unique_ptr<Rect> rect;
    std::u16string deviceName;
    std::string serial;
    std::int32_t index = 0;
};

struct DeviceList {
    std::vector<std::unique_ptr<MonitorRecord>> records;
    std::unique_ptr<MonitorRecord> primary;
};

struct DeviceMonitorInfo {
    MonitorHandle monitor = 0;
    std::u16string deviceName;
    std::string serial;
};

struct UsbDeviceRecord {
    std::u16string instanceId;
    std::u16string description;
    std::u16string parentInstanceId;
    std::uint32_t address = 0;
};

inline constexpr std::size_t kMaxIdentificationChars = 62;

// The identification records of active MORV monitors ("Lyr Display", "VAXO MORVD"); 0, or 1
// when the source cannot be read.
std::int32_t QueryWmiMonitorIds(const vaxo::platform::DeviceTreeSnapshot& tree,
                                std::vector<std::unique_ptr<WmiMonitorId>>& ids);
// Rebuilds the list from the system's device tree; 1 (list unchanged) when it cannot be read.
std::int32_t BuildMonitorList(DeviceList& list);
std::int32_t BuildMonitorList(DeviceList& list, const vaxo::platform::DeviceTreeSnapshot& tree);
std::int32_t GetDeviceMonitorInfo(const DeviceList& list, std::uint32_t index, DeviceMonitorInfo& out);
std::int32_t AppendDeviceListEntries(const DeviceList& list, std::vector<DeviceListEntry>& entries);
void ListUsbDevices(std::vector<std::unique_ptr<UsbDeviceRecord>>& devices);
bool IsCameraBehindUsb2Hub(const std::u16string& cameraId, const std::u16string& parentId);

using vaxo::platform::Utf8ToWide;

}  // namespace xrd_xr_dev
