#pragma once
// A video source for tests: frames written into a named shared block that VideoCapture::open
// reads, in any process, through devicePath().
#include <memory>
#include <span>
#include <string>

#include "platform/devices/video_capture.hpp"

namespace vaxo::platform {

class SimulatedVideoSource {
public:
    // Null for an empty or oversized format, or when the block cannot be made.
    static std::unique_ptr<SimulatedVideoSource> create(VideoFormat format);
    virtual ~SimulatedVideoSource() = default;
    virtual const std::string& devicePath() const = 0;
    // Publishes the next frame; false for a frame of another size.
    virtual bool send(std::span<const std::uint8_t> frame) = 0;
};

}  // namespace vaxo::platform
