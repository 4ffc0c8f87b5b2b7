#pragma once
// The tracking camera of a MORV-A2 display, the video-capture function under the display's USB
// composite device, as 24-bit bottom-up frames (blue, green, red) for the camera window and the
// image queries. A reader thread takes the camera's frames while a capture runs.
#include <platform/devices/video_capture.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
static_assert(offsetof(BitmapInfoHeader, bitCount) == 14);
static_assert(offsetof(BitmapInfoHeader, compression) == 16);

inline constexpr int kUvcFailure = 6;

class GaUvcDevice {
public:
    explicit GaUvcDevice(std::u16string compositeDeviceId);
    ~GaUvcDevice();
    GaUvcDevice(const GaUvcDevice&) = delete;
    GaUvcDevice& operator=(const GaUvcDevice&) = delete;

    const std::u16string& compositeDeviceId() const { return compositeDeviceId_; }
    // 0, or 6 when no camera of the composite device can be set up. Counts one opener.
    int Open();
    // Drops one opener; the last one ends the capture and releases the camera.
    int Close();
    // Fills `header` when given. 0, or 6 without an opener.
    int StartCapture(BitmapInfoHeader* header);
    // Drops one capture user; with none left the reader stops and the frame is freed.
    int StopCapture();
    // Copies the newest frame when `capacity` holds it, else zero-fills `capacity` bytes;
    // without a running capture the destination is left alone.
    int GetFrame(std::uint8_t* destination, std::size_t capacity);

private:
    bool Setup();
    void OnSample(const std::vector<std::uint8_t>& topDownFrame);
    void ReadLoop();
    // Called without the camera mutex: the reader takes it for every frame.
    void JoinReader();

    std::u16string compositeDeviceId_;
    std::unique_ptr<vaxo::platform::VideoCapture> capture_;
    vaxo::platform::VideoFormat format_;
    std::mutex cameraMutex_;
    std::vector<std::uint8_t> frame_;  // empty while no capture runs
    int openers_ = 0;
    int captureUsers_ = 0;
    std::atomic<bool> readerStop_{false};
    std::thread reader_;
};

}  // namespace qxz::ga_dev
