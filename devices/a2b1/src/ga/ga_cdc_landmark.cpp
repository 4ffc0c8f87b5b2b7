// Reading and reassembling the landmark frames of a MORV-A2 display.
#include "a2b1/ga/ga_cdc_landmark.hpp"

#include "a2b1/xr_user_cmd_port.hpp"

#include <middleware/numeric/saturating_cast.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qxz::ga_dev {
namespace {

// Reads a byte stream from a serial port on a background thread, cuts it into fixed-size frames
// that begin with a tag, and decodes a face box and a confidence from a frame. ReadLoop passes
// each read to LandmarkAssembler::Feed and, when that reports a whole frame, copies it under
// frameMutex_ so that GetFrame can hand it to another thread. Open has to succeed before Start,
// because the loop returns at once without a port, and Stop has to come before Close, because the
// loop still uses the port.
bool tagAt(std::span<const std::uint8_t> bytes, std::size_t i) {
    return i + kLandmarkTag.size() <= bytes.size() && std::equal(kLandmarkTag.begin(), kLandmarkTag.end(), bytes.begin() + i);
}

template <typename T>
T valueAt(const LandmarkFrame& frame, std::size_t offset) {
    T value;
    // Copied rather than cast, since the offset into the byte buffer need not suit the alignment
    // of T.
    std::memcpy(&value, frame.data() + offset, sizeof value);
    return value;
}

}  // namespace

FaceBox LandmarkFaceBox(const LandmarkFrame& frame) {
    const auto corner = [&](std::size_t offset) {
        return vaxo::zorq::numeric::saturatingCast<std::int32_t>(valueAt<float>(frame, offset));
    };
    return {corner(24), corner(28), corner(32), corner(36)};
}

float LandmarkConfidence(const LandmarkFrame& frame, bool recentFirmware) {
    if (valueAt<std::int32_t>(frame, 12) != 0) return 0.0f;
    float confidence = (valueAt<float>(frame, 868) + valueAt<float>(frame, 880)) / 2.0f;
    // Only the band from 0.6 up to but not including 0.7 is raised: 0.65 becomes 0.75, while 0.7
    // stays as it is.
    if (recentFirmware && confidence >= 0.6f && confidence < 0.7f) confidence += 0.1f;
    return confidence;
}

bool LandmarkAssembler::Feed(std::span<const std::uint8_t> read) {
    const std::size_t n = read.size();
    if (n < kLandmarkTag.size()) return false;
    if (held_ == 0) {
        for (std::size_t i = 0; i + kLandmarkTag.size() < n; ++i) {
            if (!tagAt(read, i)) continue;
            const std::size_t length = n - i;
            if (length >= kLandmarkFrameSize) {
                std::memcpy(newest_.data(), read.data() + i, kLandmarkFrameSize);
                return true;
            }
            // A frame that starts here but has not fully arrived waits for the rest.
            std::memcpy(assembly_.data(), read.data() + i, length);
            held_ = length;
            return false;
        }
        return false;
    }
    const std::size_t missing = kLandmarkFrameSize - held_;
    if (n < missing) {
        // Still inside the frame: keep collecting.
        std::memcpy(assembly_.data() + held_, read.data(), n);
        held_ += n;
        return false;
    }
    // With 100 bytes missing, a 100-byte read completes the frame; a 130-byte read does so only if
    // the next tag stands at byte 100, and its last 30 bytes then open the next frame.
    if (n == missing || tagAt(read, missing)) {
        std::memcpy(assembly_.data() + held_, read.data(), missing);
        newest_ = assembly_;
        held_ = 0;
        const std::size_t rest = n - missing;
        if (rest > 0) {
            std::memcpy(assembly_.data(), read.data() + missing, std::min(rest, kLandmarkFrameSize));
            held_ = std::min(rest, kLandmarkFrameSize);
            // A tail that is already a whole frame replaces the one just finished, so the later
            // frame wins.
            if (held_ == kLandmarkFrameSize) {
                newest_ = assembly_;
                held_ = 0;
            }
        }
        return true;
    }
    // The next frame does not follow where it should: the held bytes were not a frame.
    held_ = 0;
    return false;
}

GaCdcLandmark::~GaCdcLandmark() {
    // The reader thread must be joined before the port goes; destroying a joinable std::thread
    // would end the process.
    Stop();
    Close();
}

int GaCdcLandmark::Open(const std::string& portName) {
    auto opened = vaxo::platform::SerialPort::openWindowsName("\\\\.\\" + portName, xrd_usbutil::kUserCmdLineSettings);
    if (opened.status != vaxo::platform::SerialOpenStatus::Opened) return 1;
    port_ = std::move(opened.port);
    return 0;
}

int GaCdcLandmark::Start() {
    std::lock_guard lock(landmarkMutex_);
    if (!reader_.joinable()) reader_ = std::thread([this] { ReadLoop(); });
    return 0;
}

int GaCdcLandmark::Stop() {
    std::lock_guard lock(landmarkMutex_);
    stop_.store(true);
    // ReadLoop takes only frameMutex_, so joining under landmarkMutex_ cannot deadlock. The flag
    // is seen between reads, so a read in progress delays the join.
    if (reader_.joinable()) reader_.join();
    return 0;
}

int GaCdcLandmark::Close() {
    port_.reset();
    return 0;
}

void GaCdcLandmark::GetFrame(LandmarkFrame& out) const {
    std::lock_guard lock(frameMutex_);
    out = newest_;
}

void GaCdcLandmark::ReadLoop() {
    if (!port_) return;
    LandmarkAssembler assembler;
    std::vector<std::uint8_t> buffer(kLandmarkFrameSize);
    while (!stop_.load()) {
        const auto got = port_->read(buffer, kLandmarkReadWait);
        // A failed read ends the thread for good; GetFrame then keeps returning the last frame.
        if (!got.ok) break;
        if (got.bytes == 0) continue;
        if (assembler.Feed(std::span(buffer).first(got.bytes))) {
            std::lock_guard lock(frameMutex_);
            newest_ = assembler.newest();
        }
    }
}

}  // namespace qxz::ga_dev
