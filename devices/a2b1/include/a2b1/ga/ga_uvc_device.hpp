#pragma once
// The tracking camera of a MORV-A2 display, the video-capture function under the display's USB
// composite device, as 24-bit bottom-up frames for the camera window.
//
// This platform has no video-capture backend yet: set-up finds no camera, so Open reports the
// set-up failure and nothing captures.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qxz::ga_dev {

// The 40-byte bitmap-information header of the frames.
struct BitmapInfoHeader {
    std::uint32_t size = 0;  // 40 once filled
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive: rows bottom-up
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;  // 24 once filled
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

inline constexpr int kUvcFailure = 6;

class GaUvcDevice {
public:
    explicit GaUvcDevice(std::u16string compositeDeviceId) : compositeDeviceId_(std::move(compositeDeviceId)) {}

    const std::u16string& compositeDeviceId() const { return compositeDeviceId_; }
    // 0, or 6 when no camera of the composite device can be set up.
    int Open() { return kUvcFailure; }
    int Close() { return 0; }
    // 0, or 6 without an opener.
    int StartCapture(BitmapInfoHeader*) { return kUvcFailure; }
    int StopCapture() { return 0; }
    // Without a running capture there is no frame and the destination is left alone.
    int GetFrame(std::uint8_t*, std::size_t) { return 0; }

private:
    std::u16string compositeDeviceId_;
};

}  // namespace qxz::ga_dev
