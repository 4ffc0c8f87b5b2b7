// The process-wide display list, opening a display and choosing its ports.
#include "a2b1/ga/ga_device.hpp"

#include "a2b1/common/command_port_choice.hpp"
#include "a2b1/common/maker_usb_ids.hpp"
#include "a2b1/common/pose_log.hpp"

#include <atomic>
#include <cstdio>
#include <optional>

namespace qxz::ga_dev {
namespace {

using vaxo::platform::DeviceInterfaceClass;

// Keeps one list of displays for the whole process and opens a display by finding its command
// port, landmark port, camera and HID tracker in the device tree. EnumerateDisplays fills the list
// on first use, and a failed discovery is tried again on the next call. Open finds the ports
// first, because they yield the composite device id by which the camera and tracker are found; on
// failure it releases what it gathered. Where both locks are needed, deviceMutex_ is taken before
// g_listMutex. Open hands out pointers into the shared list, so the list must not be reset while a
// display is open.
std::mutex g_listMutex;
std::optional<std::vector<GaDisplayEntry>> g_displayList;
std::atomic<double> g_timeoutScale{1.0};

constexpr std::u16string_view kDiagnosticPort = u"HS-USB Diagnostic";

std::u16string idText(const char* prefix, std::uint16_t id) {
    char text[16];
    // Four upper-case hex digits, padded with zeros: 0x1A with prefix "VID_" gives "VID_001A". The
    // search in isCandidate is case-sensitive, so the letter case matters.
    std::snprintf(text, sizeof text, "%s%04X", prefix, static_cast<unsigned>(id));
    return Utf8ToWide(text);
}

bool contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != std::u16string_view::npos; }

// Vendor and product are tested independently, so a maker vendor id paired with the chip product
// id also passes.
bool isCandidate(const PortInterfaceEntry& e) {
    const bool vendor = contains(e.instanceId, idText("VID_", makerVendorId)) || contains(e.instanceId, idText("VID_", kChipVendorId));
    const bool product = contains(e.instanceId, idText("PID_", gaProductId)) || contains(e.instanceId, idText("PID_", kChipProductId));
    return vendor && product && !contains(e.friendlyName, kDiagnosticPort);
}

// Builds the list from the device tree; nullopt when discovery fails.
std::optional<std::vector<GaDisplayEntry>> discoverDisplays() {
    const auto tree = vaxo::platform::currentDeviceTree();
    const auto ids = QueryMonitorIds(tree, kGaMonitorName);
    const auto monitors = EnumerateMonitorEntries(tree);
    // Having no monitors counts as failure and leaves the list unset for another try; monitors
    // that match no id give an empty list, which is kept.
    if (monitors.empty()) return std::nullopt;

    // Windows puts the primary monitor's top left corner at 0,0. The last monitor stands in if
    // none is found there; back() is valid because the empty case has returned.
    vaxo::platform::MonitorRect primary = monitors.back().rect;
    for (const auto& m : monitors) {
        if (m.rect.left == 0 && m.rect.top == 0) {
            primary = m.rect;
            break;
        }
    }
    std::vector<GaDisplayEntry> list;
    for (const auto& monitor : monitors) {
        // Paths and names are matched on their common length: a 40-character path against names of
        // 36 and then 38 characters compares 36 characters both times.
        std::size_t compareLength = monitor.devicePath.size();
        for (const auto& id : ids) {
            // The compare length only ever shrinks across the records of one monitor.
            compareLength = std::min(compareLength, id.instanceName.size());
            if (monitor.devicePath.compare(0, compareLength, id.instanceName, 0, compareLength) != 0) continue;
            // Caps the list at one entry per id record, even when several monitors match the same
            // record.
            if (list.size() >= ids.size()) continue;
            GaDisplayEntry entry;
            entry.index = static_cast<std::int32_t>(list.size());
            entry.serialNumber = id.serialNumber;
            entry.rect = monitor.rect;
            entry.primaryRect = primary;
            list.push_back(std::move(entry));
        }
    }
    return list;
}

}  // namespace

void SetGaCommandTimeoutScale(double scale) { g_timeoutScale.store(scale); }

void ResetGaDisplayListForTesting() {
    std::lock_guard lock(g_listMutex);
    g_displayList.reset();
}

GaDevice* CreateGaDevice() { return new GaDevice(); }

void DestroyGaDevice(GaDevice* device) { delete device; }

GaDevice::~GaDevice() {
    // Going through Close also clears the entry's inUse mark, so another device can open the
    // display later.
    if (openEntry_ != nullptr) Close(openEntry_);
}

int GaDevice::EnumerateDisplays(GaDisplayEntry* out, std::uint64_t* count) {
    if (count == nullptr) return 4;
    std::lock_guard device(deviceMutex_);
    std::lock_guard list(g_listMutex);
    if (!g_displayList) {
        g_displayList = discoverDisplays();
        if (!g_displayList) return 1;
    }
    // A null out asks only for the size, so a caller can allocate and call again.
    if (out == nullptr) {
        *count = g_displayList->size();
        return 0;
    }
    std::uint64_t copied = 0;
    // The caller's count is its capacity: room for one entry with two displays listed copies one
    // and sets count to 1.
    while (copied < *count && copied < g_displayList->size()) {
        out[copied] = (*g_displayList)[copied];
        ++copied;
    }
    *count = copied;
    return 0;
}

int GaDevice::Open(unsigned index, GaDisplayEntry** entry) {
    std::uint64_t count = 0;
    // Called before Open takes its own locks, because it takes both itself. Its result can be
    // ignored: a failed discovery shows below as an unset list.
    EnumerateDisplays(nullptr, &count);
    std::lock_guard device(deviceMutex_);
    GaDisplayEntry* listed = nullptr;
    std::vector<std::u16string> otherSerials;
    {
        std::lock_guard list(g_listMutex);
        if (!g_displayList || index >= g_displayList->size()) return 1;
        listed = &(*g_displayList)[index];
        otherSerials = OtherDisplaySerials(*g_displayList, listed);
    }
    *entry = listed;
    // An entry already in use is handed back as a success, but this device opens no ports for it
    // and does not record it as its own.
    if (listed->inUse != 0) return 0;

    bool opened = FindCommandPort(listed->serialNumber, otherSerials) == 0;
    if (opened) {
        camera_ = std::make_shared<GaUvcDevice>(compositeDeviceId_);
        const auto tree = vaxo::platform::currentDeviceTree();
        opened = false;
        for (const auto& hid : ListDeviceInterfaces(tree, DeviceInterfaceClass::Hid)) {
            if (hid.grandparentId != compositeDeviceId_) continue;
            hid_ = std::make_shared<GaHidDevice>();
            hid_->StartTracking(hid.interfacePath);  // a tracker that does not start still counts
            opened = true;
            break;
        }
    }
    if (!opened) {
        ReleaseParts();
        *entry = nullptr;
        return 1;
    }
    openEntry_ = listed;
    listed->inUse = 1;
    return 0;
}

int GaDevice::Close(GaDisplayEntry* entry) {
    std::lock_guard device(deviceMutex_);
    // Parts are released only for the entry that this device itself opened.
    if (entry != nullptr && entry == openEntry_ && entry->inUse != 0) ReleaseParts();
    if (entry != nullptr) entry->inUse = 0;
    openEntry_ = nullptr;
    return 0;
}

void GaDevice::ReleaseParts() {
    commandPort_.reset();
    landmark_.reset();
    camera_.reset();
    hid_.reset();
}

bool GaDevice::IsPortPresent() const {
    // Without a port path there is nothing to test, and the port counts as present.
    if (portPath_.empty()) return true;
    const auto opened = vaxo::platform::SerialPort::openWindowsName(portPath_, xrd_usbutil::kUserCmdLineSettings);
    // Only NotFound means the port is gone. A refused open is expected while commandPort_ holds
    // the port, since Windows opens serial ports exclusively.
    return opened.status != vaxo::platform::SerialOpenStatus::NotFound;
}

int GaDevice::FindCommandPort(const std::u16string& serialNumber, const std::vector<std::u16string>& otherSerials) {
    // The old port is let go before the search, or it could block the attempt to open the same
    // port again.
    commandPort_.reset();
    const auto tree = vaxo::platform::currentDeviceTree();
    std::vector<PortInterfaceEntry> candidates;
    for (auto& e : ListDeviceInterfaces(tree, DeviceInterfaceClass::SerialPort)) {
        if (isCandidate(e)) candidates.push_back(std::move(e));
    }
    // Read once, so that one search uses a single scale even if another thread changes it
    // meanwhile.
    const double scale = g_timeoutScale.load();
    CommandPortChoice choice;
    choice.open = [scale](std::int32_t number) {
        return xrd_usbutil::XrUserCmdPort::Open(number, 0, xrd_usbutil::kDeviceDataLessTimeoutMs, scale);
    };
    // A port qualifies by answering a harmless read, not by its name alone.
    choice.probe = [](xrd_usbutil::XrUserCmdPort& port) {
        xrd_usbutil::Text13 reply{};
        return port.GetParam04(reply) == xrd_usbutil::kUserCmdSuccess;
    };
    auto found = ChooseCommandPort(candidates, serialNumber, otherSerials, choice);
    if (!found) return 1;
    commandPort_ = std::move(found->port);
    portPath_ = xrd_usbutil::ComPortName(found->comNumber);
    const PortInterfaceEntry* chosen = &candidates[found->candidate];

    // The landmark port is looked for among the other candidates with the command port's parent.
    // There is no early exit, so the last sibling tried settles landmark_.
    for (const auto& c : candidates) {
        if (c.parentId != chosen->parentId || c.instanceId == chosen->instanceId) continue;
        auto landmark = std::make_shared<GaCdcLandmark>();
        if (landmark->Open(ComPortNameOf(c.friendlyName)) == 0) {
            landmark_ = std::move(landmark);
            compositeDeviceId_ = c.parentId;
        } else {
            landmark_.reset();
        }
    }
    // Both ports are required; one alone is a failure, and Open then releases it.
    return commandPort_ && landmark_ ? 0 : 1;
}

}  // namespace qxz::ga_dev
