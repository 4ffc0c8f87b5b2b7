#pragma once
// Video capture from a camera: a V4L2 device (/dev/videoN) through OpenCV's V4L2 backend, or the
// shared block of a simulated source that a test feeds from any process (platform/simulated).
// Frames are 24-bit BGR, rows top-down, width x height x 3 bytes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vaxo::platform {

struct VideoFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t frameBytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3; }
    bool operator==(const VideoFormat&) const = default;
};

class VideoCapture {
public:
    // Null when the device does not open or reports no usable frame size.
    static std::unique_ptr<VideoCapture> open(const std::string& devicePath);
    // Whether real cameras can be opened: the V4L2 module was found and loaded.
    static bool camerasSupported();
    virtual ~VideoCapture() = default;
    virtual VideoFormat format() const = 0;
    // Waits for the next frame into `frame` (resized to the format's size). False when none
    // came within `timeout` or the source has ended; `frame` then holds what it held.
    virtual bool read(std::vector<std::uint8_t>& frame, std::chrono::milliseconds timeout) = 0;
};

}  // namespace vaxo::platform
