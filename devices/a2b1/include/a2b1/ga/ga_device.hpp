#pragma once
// The MORV-A2 display object: lists the attached MORV-A2 displays, opens one by its position in
// the list, and holds its parts (command port, landmark port, camera, HID tracker). It
// implements the display's settings operations on the command port.
#include "a2b1/ga/ga_cdc_landmark.hpp"
#include "a2b1/ga/ga_command_if.hpp"
#include "a2b1/ga/ga_hid_device.hpp"
#include "a2b1/ga/ga_uvc_device.hpp"
#include "a2b1/xr_user_cmd_port.hpp"

#include <platform/devices/device_tree.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qxz::ga_dev {

inline constexpr std::u16string_view kGaMonitorName = u"Lyr Display HX";
inline constexpr std::size_t kSerialNumberChars = 7;

struct GaDisplayEntry {
    std::int32_t index = 0;
    std::u16string serialNumber;  // at most 7 characters
    vaxo::platform::MonitorRect rect;         // the display's monitor on the virtual desktop
    vaxo::platform::MonitorRect primaryRect;  // the primary monitor
    std::u16string devicePath;    // only in the temporary monitor entries of discovery
    std::uint8_t inUse = 0;
    std::uint64_t reserved = 0;
};

struct MonitorIdEntry {
    std::u16string instanceName;
    std::u16string productCode;
    std::u16string serialNumber;
    std::u16string friendlyName;
};

struct PortInterfaceEntry {
    std::u16string instanceId;
    std::u16string deviceDesc;
    std::u16string parentId;
    std::u16string grandparentId;
    std::u16string friendlyName;
    std::u16string interfacePath;
    std::int32_t address = -1;
};

// Discovery steps, also used by the MORV-B1 port discovery.
// The active monitors whose friendly name contains `filter`, in listing order.
std::vector<MonitorIdEntry> QueryMonitorIds(const vaxo::platform::DeviceTreeSnapshot& tree,
                                            std::u16string_view filter);
// One entry per desktop monitor: its device path and rectangle.
std::vector<GaDisplayEntry> EnumerateMonitorEntries(const vaxo::platform::DeviceTreeSnapshot& tree);
// The present interfaces of a class with the properties of their device nodes.
std::vector<PortInterfaceEntry> ListDeviceInterfaces(const vaxo::platform::DeviceTreeSnapshot& tree,
                                                     vaxo::platform::DeviceInterfaceClass interfaceClass);
// The number between the last "(COM" and the last ")" of a friendly name; 0 when there is none.
std::int32_t ComPortNumber(std::u16string_view friendlyName);
// "COM12" from "... (COM12)"; empty when there is none.
std::string ComPortNameOf(std::u16string_view friendlyName);

// Every user-command port the device opens multiplies its timeouts by this (tests shrink it).
void SetGaCommandTimeoutScale(double scale);
// Forgets the process-wide display list, so that the next enumeration builds it again (tests).
void ResetGaDisplayListForTesting();

class GaDevice final : public GaCommandIf {
public:
    GaDevice() = default;
    ~GaDevice();
    GaDevice(const GaDevice&) = delete;
    GaDevice& operator=(const GaDevice&) = delete;

    // 4 without `count`, 1 when discovery failed, else 0 (see the implementation for copying).
    int EnumerateDisplays(GaDisplayEntry* out, std::uint64_t* count);
    int Open(unsigned index, GaDisplayEntry** entry);
    int Close(GaDisplayEntry* entry);
    // False only when the command port's name no longer exists.
    bool IsPortPresent() const;

    const std::shared_ptr<xrd_usbutil::XrUserCmdPort>& commandPort() const { return commandPort_; }
    const std::shared_ptr<GaUvcDevice>& camera() const { return camera_; }
    const std::shared_ptr<GaHidDevice>& hid() const { return hid_; }
    const std::shared_ptr<GaCdcLandmark>& landmark() const { return landmark_; }
    const std::u16string& compositeDeviceId() const { return compositeDeviceId_; }
    const std::string& portPath() const { return portPath_; }

#define GA_DECLARE_OPERATION(kind, operation, member, a, b, c) bool operation(USER_COMMAND_SIG_##kind) override;
    GA_COMMAND_OPERATIONS(GA_DECLARE_OPERATION)
#undef GA_DECLARE_OPERATION

private:
    // `otherSerials`: the serial numbers of the other listed displays, whose ports are not ours.
    int FindCommandPort(const std::u16string& serialNumber, const std::vector<std::u16string>& otherSerials);
    void ReleaseParts();
    xrd_usbutil::XrUserCmdPort* usablePort() const;

    GaDisplayEntry* openEntry_ = nullptr;
    std::mutex deviceMutex_;
    std::shared_ptr<xrd_usbutil::XrUserCmdPort> commandPort_;
    std::shared_ptr<GaUvcDevice> camera_;
    std::shared_ptr<GaHidDevice> hid_;
    std::shared_ptr<GaCdcLandmark> landmark_;
    std::u16string compositeDeviceId_;
    std::string portPath_;
};

GaDevice* CreateGaDevice();
void DestroyGaDevice(GaDevice* device);

}  // namespace qxz::ga_dev
