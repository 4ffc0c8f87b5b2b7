#pragma once
// The head-pose cache: up to four HID trackers of MORV-A2 displays, each read on a thread of its
// own into two report buffers, and the newest complete report decoded on request.
#include <cstddef>
#include <cstdint>

namespace qxz::ga_dev {

inline constexpr std::size_t kHidReportSize = 64;
inline constexpr std::size_t kTrackerSlotCount = 4;
inline constexpr std::size_t kMaxTrackerPathChars = 1024;

// Bytes 0-47 of a HID input report, little-endian.
struct HeadPoseCacheRecord {
    std::uint32_t frameCounter = 0;
    std::uint32_t lost = 0;  // 0 while a face is tracked
    std::uint64_t timestamp = 0;
    float roll = 0.0f;  // radians
    float x = 0.0f, y = 0.0f, z = 0.0f;  // metres
    float orientation[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y, z, w
};
static_assert(sizeof(HeadPoseCacheRecord) == 48);
static_assert(offsetof(HeadPoseCacheRecord, lost) == 4);
static_assert(offsetof(HeadPoseCacheRecord, timestamp) == 8);
static_assert(offsetof(HeadPoseCacheRecord, roll) == 16);
static_assert(offsetof(HeadPoseCacheRecord, x) == 20);
static_assert(offsetof(HeadPoseCacheRecord, orientation) == 32);

struct HeadPoseCacheHandle;  // a tracker slot; callers never look inside

// Decodes bytes 0-47 of a report (the report must hold at least 48 bytes).
HeadPoseCacheRecord DecodeHeadPoseReport(const std::uint8_t* report);

}  // namespace qxz::ga_dev

extern "C" {
// Opens a device with these ids into slot 0; returns the thread's last OS error code.
int StartTracking(std::uint16_t vendorId, std::uint16_t productId);
// Opens the HID device with this interface path into a free slot, or returns the slot already
// open for it; null when no device has the path or all four slots are taken.
qxz::ga_dev::HeadPoseCacheHandle* StartTrackingWithInstanceID(const char16_t* devicePath);
int StopTracking();
int StopTrackingWithHandle(qxz::ga_dev::HeadPoseCacheHandle* handle);
int UpdateTrackingCache();
int UpdateTrackingCacheWithHandle(qxz::ga_dev::HeadPoseCacheHandle* handle);
qxz::ga_dev::HeadPoseCacheRecord GetHeadPoseCache();
qxz::ga_dev::HeadPoseCacheRecord GetHeadPoseCacheWithHandle(qxz::ga_dev::HeadPoseCacheHandle* handle);
}
