// The four tracker slots, their reader threads and the two-buffer hand-over of reports.
#include "a2b1/ga/head_pose_cache.hpp"

#include "a2b1/common/maker_usb_ids.hpp"
#include "a2b1/common/pose_log.hpp"

#include <platform/devices/hid_device.hpp>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qxz::ga_dev {

// One tracker's device, reader thread and buffers. The reader fills whichever report buffer is not
// the newest, an update copies the newest into cachedReport, and a get decodes that copy. Callers
// hold plain pointers to these slots, so a slot must stay at its address.
struct HeadPoseCacheHandle {
    bool inUse = false;
    std::u16string devicePath;
    std::array<std::uint8_t, kHidReportSize> reportA{};
    std::array<std::uint8_t, kHidReportSize> reportB{};
    // False means reportB is the newest and the reader fills reportA.
    bool newestInA = false;
    std::array<std::uint8_t, kHidReportSize> cachedReport{};
    std::thread reader;
    std::atomic<bool> running{false};
    std::unique_ptr<vaxo::platform::HidDevice> device;
    int lastReadResult = 0;
    HeadPoseCacheRecord record;
    // Guards the flip of newestInA against the copy of the newest buffer, so that a copy never
    // reads a buffer the reader has started to refill.
    std::mutex handOver;
};

namespace {

constexpr std::chrono::milliseconds kFirstReadTimeout{10};
// A short wait lets the reader look at running again between reports, so a stop need not wait for
// the next one.
constexpr std::chrono::milliseconds kReaderReadTimeout{4};

std::array<HeadPoseCacheHandle, kTrackerSlotCount> g_slots;
// Guards claiming and releasing slots. The reader thread does not take it, so a stop may join the
// reader while holding it.
std::mutex g_slotTable;

// Copying the bytes avoids unaligned access; the value is taken in the host's byte order.
template <typename T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string lowerNarrow(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads into the older buffer and flips the flag after a full report. With newestInA false the
// first report goes to A, the flag turns true, and the next goes to B. A short or timed-out read
// leaves the flag alone, so the same buffer is filled again. The flag is read here without the
// lock because no other thread writes it while the reader runs.
void readerLoop(HeadPoseCacheHandle* slot) {
    while (slot->running.load()) {
        auto& target = slot->newestInA ? slot->reportB : slot->reportA;
        const int n = slot->device->read(target, kReaderReadTimeout);
        if (n == static_cast<int>(kHidReportSize)) {
            std::lock_guard lock(slot->handOver);
            slot->newestInA = !slot->newestInA;
        } else if (n < 0) {
            // A device that fails keeps failing at once; wait as a time-out would.
            std::this_thread::sleep_for(kReaderReadTimeout);
        }
    }
}

// The device must be open, and the caller must hold g_slotTable.
void startReader(HeadPoseCacheHandle& slot) {
    slot.lastReadResult = slot.device->read(slot.reportA, kFirstReadTimeout);
    // Must be set before the thread starts, or the loop could end at once.
    slot.running.store(true);
    slot.reader = std::thread(readerLoop, &slot);
    slot.inUse = true;
}

// Bytes 4 to 7 are the lost field of the report. All ones make it non-zero, so a buffer without a
// real report does not decode as a tracked pose.
void markLost(std::array<std::uint8_t, kHidReportSize>& report) { std::memset(report.data() + 4, 0xFF, 4); }

// Compares paths without regard to case among the devices of three roles, and returns null when no
// match can be opened.
std::unique_ptr<vaxo::platform::HidDevice> openByPath(const std::u16string& path) {
    const std::string wanted = lowerNarrow(WideToUtf8(path));
    using display_usb::Role;
    for (const Role role : {Role::MorvA2HeadPose, Role::MorvA2, Role::MorvA2Bridge}) {
        const display_usb::UsbDevice& usb = display_usb::usbDevice(role);
        for (const auto& info : vaxo::platform::enumerateHidDevices(usb.vendorId, usb.productId)) {
            if (lowerNarrow(info.path) != wanted) continue;
            if (auto device = vaxo::platform::HidDevice::openPath(info.path)) return device;
            // The path matched but would not open, so the search goes on with the next role.
            break;
        }
    }
    return nullptr;
}

}  // namespace

// Reads fixed offsets without a length check, so the buffer must hold at least 48 bytes: the last
// orientation value occupies bytes 44 to 47.
HeadPoseCacheRecord DecodeHeadPoseReport(const std::uint8_t* r) {
    HeadPoseCacheRecord record;
    record.frameCounter = load<std::uint32_t>(r);
    record.lost = load<std::uint32_t>(r + 4);
    record.timestamp = load<std::uint64_t>(r + 8);
    record.roll = load<float>(r + 16);
    record.x = load<float>(r + 20);
    record.y = load<float>(r + 24);
    record.z = load<float>(r + 28);
    for (int i = 0; i < 4; ++i) record.orientation[i] = load<float>(r + 32 + 4 * i);
    return record;
}

}  // namespace qxz::ga_dev

using qxz::ga_dev::HeadPoseCacheHandle;
using qxz::ga_dev::HeadPoseCacheRecord;

// Works on slot 0 and opens the first device with the wanted product id that can be opened. A slot
// already in use is left as it is.
extern "C" int StartTracking(std::uint16_t vendorId, std::uint16_t productId) {
    using namespace qxz::ga_dev;
    std::lock_guard lock(g_slotTable);
    auto& slot = g_slots[0];
    if (slot.inUse) return errno;
    const auto devices = vaxo::platform::enumerateHidDevices(vendorId, 0);
    if (devices.empty()) {
        std::printf("ERROR: Non device\n");
        std::printf("Error_Code: %d\n", errno);
        return errno;
    }
    for (const auto& info : devices) {
        if (info.productId != productId) continue;
        slot.device = vaxo::platform::HidDevice::openPath(info.path);
        if (slot.device) break;
    }
    if (!slot.device) {
        std::printf("ERROR: Could not connect to device\n");
        std::printf("Error_Code: %d\n", errno);
        return errno;
    }
    slot.devicePath.clear();
    startReader(slot);
    return errno;
}

extern "C" HeadPoseCacheHandle* StartTrackingWithInstanceID(const char16_t* devicePath) {
    using namespace qxz::ga_dev;
    if (devicePath == nullptr) return nullptr;
    std::u16string path(devicePath);
    // Cut before the comparison and the store, so both see the same shortened path.
    if (path.size() > kMaxTrackerPathChars) path.resize(kMaxTrackerPathChars);
    std::lock_guard lock(g_slotTable);
    HeadPoseCacheHandle* free = nullptr;
    for (auto& slot : g_slots) {
        if (slot.inUse) {
            if (slot.devicePath == path) return &slot;
            continue;
        }
        free = &slot;
        break;
    }
    if (free == nullptr) return nullptr;
    free->devicePath = path;
    free->device = openByPath(path);
    // inUse is still false here, so clearing the path is enough to give the slot back.
    if (!free->device) {
        free->devicePath.clear();
        return nullptr;
    }
    // Must come before startReader, whose first read goes straight into reportA.
    markLost(free->reportA);
    markLost(free->reportB);
    startReader(*free);
    return free;
}

extern "C" int StopTrackingWithHandle(HeadPoseCacheHandle* slot) {
    using namespace qxz::ga_dev;
    if (slot == nullptr) return errno;
    std::lock_guard lock(g_slotTable);
    if (!slot->inUse) return errno;
    slot->running.store(false);
    // The reader uses the device through the slot, so it has to end before the device is released.
    if (slot->reader.joinable()) slot->reader.join();
    slot->device.reset();
    slot->devicePath.clear();
    // Emptied so that the slot's next user does not see this tracker's reports.
    slot->newestInA = false;
    slot->reportA.fill(0);
    slot->reportB.fill(0);
    slot->cachedReport.fill(0);
    slot->record = {};
    slot->inUse = false;
    return errno;
}

extern "C" int StopTracking() { return StopTrackingWithHandle(&qxz::ga_dev::g_slots[0]); }

extern "C" int UpdateTrackingCacheWithHandle(HeadPoseCacheHandle* slot) {
    if (slot == nullptr) return errno;
    std::lock_guard lock(slot->handOver);
    // Copies under handOver, so the reader cannot flip the flag and begin refilling this buffer
    // midway.
    slot->cachedReport = slot->newestInA ? slot->reportA : slot->reportB;
    return errno;
}

extern "C" int UpdateTrackingCache() { return UpdateTrackingCacheWithHandle(&qxz::ga_dev::g_slots[0]); }

// Decodes the last copy, so the result stays the same until the next update. cachedReport is read
// without a lock, so an update and a get on one slot must not overlap.
extern "C" HeadPoseCacheRecord GetHeadPoseCacheWithHandle(HeadPoseCacheHandle* slot) {
    if (slot == nullptr) return {};
    slot->record = qxz::ga_dev::DecodeHeadPoseReport(slot->cachedReport.data());
    return slot->record;
}

extern "C" HeadPoseCacheRecord GetHeadPoseCache() { return GetHeadPoseCacheWithHandle(&qxz::ga_dev::g_slots[0]); }
