#pragma once
// The MORV-B1 display object: lists the attached MORV-B1 displays (monitors whose
// identification names "Lyr Display JW"), opens one by its list position, and then holds its
// serial command port and its notification port, two sibling serial ports of one USB composite
// device. It implements the display's command operations over the command port.
#include "a2b1/wn/wn_cdc_notify.hpp"
#include "a2b1/wn/wn_command_if.hpp"

#include <a2b1/ga/ga_device.hpp>
#include <a2b1/xr_user_cmd_port.hpp>

#include <platform/devices/device_tree.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace com::vaxo::zkt::small_dev {

inline constexpr std::u16string_view kWnMonitorFilter = u"Lyr Display JW";
inline constexpr std::string_view kDiagnosticPortName = "HS-USB Diagnostic";

// The display-list record and the port interfaces are those of the MORV-A2 display.
using ::qxz::ga_dev::GaDisplayEntry;
using ::qxz::ga_dev::PortInterfaceEntry;

// The MORV-B1 displays of a tree in desktop monitor order; nullopt when discovery fails (no
// desktop monitor).
std::optional<std::vector<GaDisplayEntry>> DiscoverWnDisplays(const ::vaxo::platform::DeviceTreeSnapshot& tree);

// Results of EnumerateDisplays, Open and FindCommandPort.
inline constexpr int kWnDeviceOk = 0;
inline constexpr int kWnDeviceFailed = 1;
inline constexpr int kWnDeviceNoCount = 4;

struct WnDeviceOptions {
    std::string volumeEventName = std::string(kWnAudioVolumeEventName);
    WnNotifyTimings notifyTimings{};
    double commandTimeoutScale = 1.0;  // scales every timeout of the command port
};

class WnDevice final : public WnCommandIf {
public:
    explicit WnDevice(WnDeviceOptions options = {});
    ~WnDevice();
    WnDevice(const WnDevice&) = delete;
    WnDevice& operator=(const WnDevice&) = delete;

    // The process-wide display list, built by the first successful call and kept. With a null
    // `out` stores the count; otherwise copies at most *count entries and stores the number.
    int EnumerateDisplays(GaDisplayEntry* out, std::uint64_t* count);
    // 1 for an index beyond the list (entry untouched); otherwise *entry names the list entry
    // and the result is 0 when it was in use already or opened now, 1 (entry null) on failure.
    int Open(unsigned index, GaDisplayEntry** entry);
    int Close(GaDisplayEntry* entry);
    // False only when the command port's name no longer names a device.
    bool IsPortPresent() const;
    // Chooses the command port (the one reporting `serialNumber`, else the first that answers
    // command 2 and is not known as another listed display's) and its sibling notification port.
    int FindCommandPort(const std::u16string& serialNumber, const std::vector<std::u16string>& otherSerials);

    std::shared_ptr<WnCdcNotify> Notifier() const { return notifier_; }
    const std::string& portPath() const { return portPath_; }
    const std::u16string& compositeDeviceId() const { return compositeDeviceId_; }

#define WN_OVERRIDE_OPERATION(kind, operation, member, a, b, c) bool operation(USER_COMMAND_SIG_##kind) override;
    WN_COMMAND_OPERATIONS(WN_OVERRIDE_OPERATION)
#undef WN_OVERRIDE_OPERATION

private:
    void releasePorts();

    WnDeviceOptions options_;
    GaDisplayEntry* open_ = nullptr;
    std::mutex mutex_;
    std::shared_ptr<::qxz::ga_dev::xrd_usbutil::XrUserCmdPort> port_;
    std::shared_ptr<WnCdcNotify> notifier_;
    std::u16string compositeDeviceId_;
    std::string portPath_;
};

WnDevice* CreateWnDevice(WnDeviceOptions options = {});
void DestroyWnDevice(WnDevice* device);  // accepts null; closes an open display first

}  // namespace com::vaxo::zkt::small_dev
