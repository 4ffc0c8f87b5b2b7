// Reads the newest frame of a simulated video source's shared block.
#include "shared_video_capture.hpp"

#include "platform/devices/shared_video_block.hpp"
#include "platform/os/shared_memory.hpp"

#include <atomic>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace vaxo::platform {
namespace {

using namespace shared_video;

constexpr auto kPollStep = std::chrono::milliseconds(2);

class SharedVideoCapture final : public VideoCapture {
public:
    // Starting from the present sequence number means that a frame already in the block is not
    // returned; the first read waits for a newer one.
    SharedVideoCapture(std::unique_ptr<SharedMemory> block, VideoFormat format)
        : block_(std::move(block)), format_(format), lastSequence_(sequenceOf(block_->data()).load()) {}

    VideoFormat format() const override { return format_; }
    bool read(std::vector<std::uint8_t>& frame, std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Pixels go into a separate buffer, so the caller's frame stays unchanged when the read
        // times out.
        std::vector<std::uint8_t> copy(format_.frameBytes());
        for (;;) {
            auto sequence = sequenceOf(block_->data());
            const std::uint32_t before = sequence.load(std::memory_order_acquire);
            // An odd number marks a frame being written, and an equal one a frame already
            // returned. After 6, a 7 is skipped and an 8 is copied.
            if (before % 2 == 0 && before != lastSequence_) {
                std::memcpy(copy.data(), pixelsOf(block_->data()), copy.size());
                // Keeps the pixel reads ahead of the second load of the sequence; without it the
                // check could pass for a copy taken too late.
                std::atomic_thread_fence(std::memory_order_acquire);
                // A changed number means the writer began again during the copy, which may then
                // mix two frames, so it is dropped and tried again.
                if (sequence.load(std::memory_order_relaxed) == before) {
                    lastSequence_ = before;
                    frame = std::move(copy);
                    return true;
                }
            }
            // Checked after the attempt, so a zero timeout still looks once.
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(kPollStep);
        }
    }

private:
    std::unique_ptr<SharedMemory> block_;
    VideoFormat format_;
    std::uint32_t lastSequence_;
};

// "<prefix><name>:<width>x<height>"
std::optional<std::pair<std::string, VideoFormat>> parsePath(std::string_view path) {
    if (!path.starts_with(kPathPrefix)) return std::nullopt;
    path.remove_prefix(kPathPrefix.size());
    // Searching from the end allows colons and the letter x inside the name, as the last of each
    // belongs to the size.
    const auto colon = path.rfind(':');
    const auto x = path.rfind('x');
    if (colon == std::string_view::npos || x == std::string_view::npos || x < colon) return std::nullopt;
    VideoFormat format;
    const auto w = std::from_chars(path.data() + colon + 1, path.data() + x, format.width);
    const auto h = std::from_chars(path.data() + x + 1, path.data() + path.size(), format.height);
    // Both numbers must use up their whole text: 640x480 passes, while 640x480p or a missing width
    // is refused.
    if (w.ec != std::errc{} || w.ptr != path.data() + x || h.ec != std::errc{} || h.ptr != path.data() + path.size()) {
        return std::nullopt;
    }
    if (!usable(format)) return std::nullopt;
    return std::pair{std::string(path.substr(0, colon)), format};
}

}  // namespace

bool IsSimulatedVideoPath(std::string_view devicePath) { return devicePath.starts_with(kPathPrefix); }

std::unique_ptr<VideoCapture> OpenSimulatedVideo(const std::string& devicePath) {
    const auto parsed = parsePath(devicePath);
    if (!parsed) return nullptr;
    // Opens only a block that exists already, under the name without its prefix and with the size
    // the path's format calls for.
    auto block = SharedMemory::open(parsed->first, blockSize(parsed->second), SharedMemory::Mode::OpenExisting);
    if (!block) return nullptr;
    const BlockHeader* header = headerOf(block->data());
    // The header must agree with the path, since read() copies by the path's format and does not
    // look at the header again.
    if (header->magic != kMagic || header->width != parsed->second.width || header->height != parsed->second.height) {
        return nullptr;
    }
    return std::make_unique<SharedVideoCapture>(std::move(block), parsed->second);
}

}  // namespace vaxo::platform
