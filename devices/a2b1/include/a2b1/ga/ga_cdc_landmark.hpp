#pragma once
// The landmark port of a MORV-A2 display: a virtual serial port on which the display streams
// 884-byte landmark frames. A reader thread reassembles them and keeps the newest whole frame.
#include "a2b1/common/camera_window.hpp"

#include <platform/devices/serial_port.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace qxz::ga_dev {

inline constexpr std::size_t kLandmarkFrameSize = 884;
using LandmarkFrame = std::array<std::uint8_t, kLandmarkFrameSize>;
inline constexpr std::array<std::uint8_t, 4> kLandmarkTag{'A', 'Z', 'K', 'T'};
// The reader looks at its stop flag at least this often.
inline constexpr std::chrono::milliseconds kLandmarkReadWait{100};

// The face rectangle of a frame (floats at 24, 28, 32, 36, truncated) and the camera window's
// confidence: 0 when the word at 12 is set, else the mean of the scores at 868 and 880, lifted by
// 0.1 from 0.6 to below 0.7 on recent firmware.
FaceBox LandmarkFaceBox(const LandmarkFrame& frame);
float LandmarkConfidence(const LandmarkFrame& frame, bool recentFirmware);

// The frame-assembly rule of the reader, one read at a time.
class LandmarkAssembler {
public:
    // Takes the bytes of one read; true when it completed a newest frame.
    bool Feed(std::span<const std::uint8_t> read);
    const LandmarkFrame& newest() const { return newest_; }
    std::size_t heldBytes() const { return held_; }

private:
    LandmarkFrame newest_{};
    LandmarkFrame assembly_{};
    std::size_t held_ = 0;
};

class GaCdcLandmark {
public:
    GaCdcLandmark() = default;
    ~GaCdcLandmark();
    GaCdcLandmark(const GaCdcLandmark&) = delete;
    GaCdcLandmark& operator=(const GaCdcLandmark&) = delete;

    // Opens "\\.\" + portName (e.g. "COM7"); 0 when opened, 1 when not.
    int Open(const std::string& portName);
    int Start();
    int Stop();
    int Close();
    // Copies the newest frame (zero until the first frame arrived).
    void GetFrame(LandmarkFrame& out) const;

private:
    void ReadLoop();

    mutable std::mutex frameMutex_;  // the newest frame between the reader and GetFrame
    LandmarkFrame newest_{};
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<vaxo::platform::SerialPort> port_;
    std::mutex landmarkMutex_;
};

}  // namespace qxz::ga_dev
