// Opening and closing a MORV-B1 display: the process-wide display list and the choice of its
// command and notification ports.
#include "a2b1/wn/wn_device.hpp"

#include <a2b1/common/command_port_choice.hpp>
#include <a2b1/common/maker_usb_ids.hpp>
#include <a2b1/common/pose_log.hpp>

#include <platform/devices/serial_port.hpp>

#include <algorithm>
#include <cstdio>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::qxz::ga_dev::xrd_usbutil::kDeviceDataLessTimeoutMs;
using ::qxz::ga_dev::xrd_usbutil::kUserCmdSuccess;
using ::qxz::ga_dev::xrd_usbutil::XrUserCmdPort;
using ::vaxo::platform::DeviceInterfaceClass;

// The id is zero-padded to four upper-case hex digits, so prefix "VID_" with 0x1A2 gives
// "VID_01A2". The search in contains() is case-sensitive, so the digits must keep this form to
// match an instance id.
std::string idText(const char* prefix, std::uint16_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%04X", prefix, static_cast<unsigned>(id));
    return text;
}

bool contains(const std::u16string& text, const std::string& part) {
    return text.find(::qxz::ga_dev::Utf8ToWide(part)) != std::u16string::npos;
}

// A port qualifies when its instance id carries the maker's vendor id and one of the two product
// ids. Under the first product id the diagnostic port is left out by its friendly name; under the
// alternative id the name is not looked at.
bool isCandidate(const PortInterfaceEntry& port) {
    const std::string vendor = idText("VID_", ::qxz::ga_dev::makerVendorId);
    if (!contains(port.instanceId, vendor)) return false;
    if (contains(port.instanceId, idText("PID_", ::qxz::ga_dev::wnProductId))) {
        const bool diagnostic = port.friendlyName.size() >= 17 && contains(port.friendlyName, std::string(kDiagnosticPortName));
        return !diagnostic;
    }
    return contains(port.instanceId, idText("PID_", ::qxz::ga_dev::wnAltProductId));
}

// The list every WnDevice of the process shares; built once, never rebuilt.
struct DisplayList {
    std::mutex mutex;
    // Without a value no discovery has succeeded yet; an empty vector means one succeeded and
    // found no display. Because the vector never changes size once set, Open can hand out pointers
    // to its elements.
    std::optional<std::vector<GaDisplayEntry>> entries;
};

DisplayList& processDisplayList() {
    static DisplayList list;
    return list;
}

}  // namespace

WnDevice::WnDevice(WnDeviceOptions options) : options_(std::move(options)) {}

// Close accepts null, so a device that never opened an entry is destroyed the same way.
WnDevice::~WnDevice() { Close(open_); }

// The caller owns the returned object and gives it back through DestroyWnDevice.
WnDevice* CreateWnDevice(WnDeviceOptions options) { return new WnDevice(std::move(options)); }

void DestroyWnDevice(WnDevice* device) { delete device; }

// With a null out only the number of displays is reported. Otherwise count is the capacity on
// entry and the number copied on return: with two displays, a capacity of 4 yields 2, and a
// capacity of 1 yields 1 and still reports success. The copies are snapshots, so a later change of
// inUse does not show in them.
int WnDevice::EnumerateDisplays(GaDisplayEntry* out, std::uint64_t* count) {
    if (count == nullptr) return kWnDeviceNoCount;
    auto& list = processDisplayList();
    std::lock_guard lock(list.mutex);
    if (!list.entries) {
        // A failed discovery leaves entries without a value, so the next call tries again.
        list.entries = DiscoverWnDisplays(::vaxo::platform::currentDeviceTree());
        if (!list.entries) return kWnDeviceFailed;
    }
    if (out == nullptr) {
        *count = list.entries->size();
        return kWnDeviceOk;
    }
    const std::uint64_t copied = std::min<std::uint64_t>(*count, list.entries->size());
    std::copy_n(list.entries->begin(), copied, out);
    *count = copied;
    return kWnDeviceOk;
}

// On success the caller receives a pointer into the process-wide list, not a copy, and passes that
// same pointer to Close later.
int WnDevice::Open(unsigned index, GaDisplayEntry** entry) {
    std::uint64_t count = 0;
    // This call takes and releases the list mutex itself, so it has to come before the block below
    // that locks the same non-recursive mutex. It also guarantees that entries holds a value when
    // it is dereferenced there.
    if (EnumerateDisplays(nullptr, &count) != kWnDeviceOk) return kWnDeviceFailed;
    std::lock_guard lock(mutex_);
    if (index >= count || entry == nullptr) return kWnDeviceFailed;
    auto& list = processDisplayList();
    GaDisplayEntry* listed = nullptr;
    std::vector<std::u16string> otherSerials;
    {
        std::lock_guard listLock(list.mutex);
        listed = &(*list.entries)[index];
        otherSerials = ::qxz::ga_dev::OtherDisplaySerials(*list.entries, listed);
    }
    *entry = listed;
    if (listed->inUse) return kWnDeviceOk;
    if (FindCommandPort(listed->serialNumber, otherSerials) != kWnDeviceOk) {
        // The search can fail after the command port was already taken, when no notification port
        // opens beside it, so whatever was acquired is dropped here.
        releasePorts();
        *entry = nullptr;
        return kWnDeviceFailed;
    }
    // Set only once both ports are held; Close compares against it to decide whether the ports are
    // its to release.
    open_ = listed;
    listed->inUse = 1;
    return kWnDeviceOk;
}

int WnDevice::Close(GaDisplayEntry* entry) {
    std::lock_guard lock(mutex_);
    // The inUse test has to run before the next line clears the flag.
    if (entry != nullptr && entry == open_ && entry->inUse) releasePorts();
    if (entry != nullptr) entry->inUse = 0;
    open_ = nullptr;
    return kWnDeviceOk;
}

void WnDevice::releasePorts() {
    port_.reset();
    notifier_.reset();
}

// Only a NotFound status counts as absent. Before a command port has been found there is no path
// to test, and the port is reported as present.
bool WnDevice::IsPortPresent() const {
    if (portPath_.empty()) return true;
    // While this process holds the port the open is refused as busy, which still means present.
    const auto opened = ::vaxo::platform::SerialPort::openWindowsName(portPath_, {});
    return opened.status != ::vaxo::platform::SerialOpenStatus::NotFound;
}

int WnDevice::FindCommandPort(const std::u16string& serialNumber, const std::vector<std::u16string>& otherSerials) {
    // A port still held by this object would be refused as busy when the search tries to open it.
    port_.reset();
    const auto tree = ::vaxo::platform::currentDeviceTree();
    std::vector<PortInterfaceEntry> candidates;
    for (auto& port : ::qxz::ga_dev::ListDeviceInterfaces(tree, DeviceInterfaceClass::SerialPort)) {
        if (isCandidate(port)) candidates.push_back(std::move(port));
    }
    ::qxz::ga_dev::CommandPortChoice choice;
    // The search opens a numbered port through this callback and accepts it by the probe below,
    // which asks for a parameter and looks only at whether the command succeeded, not at the
    // value.
    choice.open = [scale = options_.commandTimeoutScale](std::int32_t n) {
        return XrUserCmdPort::Open(n, 0, kDeviceDataLessTimeoutMs, scale);
    };
    choice.probe = [](XrUserCmdPort& port) {
        std::uint8_t probe = 0;
        return port.GetParam02(probe) == kUserCmdSuccess;
    };
    auto found = ::qxz::ga_dev::ChooseCommandPort(candidates, serialNumber, otherSerials, choice);
    if (!found) return kWnDeviceFailed;
    port_ = std::move(found->port);
    portPath_ = ::qxz::ga_dev::xrd_usbutil::ComPortName(found->comNumber);
    // The pointer stays valid because candidates is not modified after this point.
    const PortInterfaceEntry* chosen = &candidates[found->candidate];

    for (const auto& sibling : candidates) {
        // The notification port is another interface of the same composite device, so it shares
        // the parent id but has a different instance id.
        if (sibling.parentId != chosen->parentId || sibling.instanceId == chosen->instanceId) continue;
        auto notifier = std::make_shared<WnCdcNotify>(options_.volumeEventName, options_.notifyTimings);
        if (notifier->Open(::qxz::ga_dev::ComPortNameOf(sibling.friendlyName)) == kNotifyOk) {
            notifier_ = std::move(notifier);
            compositeDeviceId_ = sibling.parentId;
        } else {
            notifier_.reset();
        }
    }
    // A command port alone is not enough; Open treats a missing notifier as a failure.
    return port_ && notifier_ ? kWnDeviceOk : kWnDeviceFailed;
}

}  // namespace com::vaxo::zkt::small_dev
