// The simulated video source: a named shared block holding a header and the newest frame,
// published under a sequence count (odd while a frame is being written).
#include "simulated_video_source.hpp"

#include "platform/process.hpp"
#include "platform/shared_memory.hpp"

#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace vaxo::platform {
namespace {

constexpr std::string_view kPathPrefix = "simulated-video:";
constexpr std::uint32_t kMagic = 0x4F565346;  // "FSVO"
constexpr std::int32_t kMaxSide = 8192;
constexpr auto kPollStep = std::chrono::milliseconds(2);

// Laid over the start of the block by both processes, with the pixels straight after it. The
// assertions below pin the offsets, so a change here changes the format both sides must agree on.
struct BlockHeader {
    std::uint32_t magic;
    std::int32_t width;
    std::int32_t height;
    std::uint32_t sequence;
};
static_assert(sizeof(BlockHeader) == 16);
static_assert(offsetof(BlockHeader, sequence) == 12);

std::size_t blockSize(VideoFormat format) { return sizeof(BlockHeader) + format.frameBytes(); }

BlockHeader* headerOf(SharedMemory& block) { return static_cast<BlockHeader*>(block.data()); }
// The count is reached through atomic_ref because writer and reader are in different mappings and
// share no lock.
std::atomic_ref<std::uint32_t> sequenceOf(SharedMemory& block) { return std::atomic_ref(headerOf(block)->sequence); }
std::uint8_t* pixelsOf(SharedMemory& block) { return static_cast<std::uint8_t*>(block.data()) + sizeof(BlockHeader); }

// Applied both to a format given to create and to one read from a path, before either is used to
// size a block.
bool usable(VideoFormat f) { return f.width > 0 && f.height > 0 && f.width <= kMaxSide && f.height <= kMaxSide; }

// The writing side. It takes no lock, so sends must not overlap: two at once would add 2 to the
// count and make it even while pixels are still being copied.
class SharedVideoSource final : public SimulatedVideoSource {
public:
    SharedVideoSource(std::unique_ptr<SharedMemory> block, std::string path, VideoFormat format)
        : block_(std::move(block)), path_(std::move(path)), format_(format) {}
    ~SharedVideoSource() override { SharedMemory::unlink(block_->name()); }

    const std::string& devicePath() const override { return path_; }
    bool send(std::span<const std::uint8_t> frame) override {
        if (frame.size() != format_.frameBytes()) return false;
        auto sequence = sequenceOf(*block_);
        sequence.fetch_add(1, std::memory_order_acq_rel);  // odd: writing
        std::memcpy(pixelsOf(*block_), frame.data(), frame.size());
        // Even again, for example 4, then 5 during the copy, then 6. The release makes the pixels
        // visible before the new count.
        sequence.fetch_add(1, std::memory_order_release);
        return true;
    }

private:
    std::unique_ptr<SharedMemory> block_;
    std::string path_;
    VideoFormat format_;
};

// The reading side. It starts from the count found on opening, so a frame already complete by then
// is not returned; the first read waits for a newer one.
class SharedVideoCapture final : public VideoCapture {
public:
    SharedVideoCapture(std::unique_ptr<SharedMemory> block, VideoFormat format)
        : block_(std::move(block)), format_(format), lastSequence_(sequenceOf(*block_).load()) {}

    VideoFormat format() const override { return format_; }
    bool read(std::vector<std::uint8_t>& frame, std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Pixels go into a private buffer, so the caller's frame stays as it was when the read
        // times out.
        std::vector<std::uint8_t> copy(format_.frameBytes());
        for (;;) {
            auto sequence = sequenceOf(*block_);
            const std::uint32_t before = sequence.load(std::memory_order_acquire);
            // An odd count means a frame is being written, and an equal one has been delivered
            // already. A reader that last saw 4 and now finds 10 gets the newest frame; those in
            // between are lost.
            if (before % 2 == 0 && before != lastSequence_) {
                std::memcpy(copy.data(), pixelsOf(*block_), copy.size());
                // Keeps the pixel reads ahead of the second load of the count. If the count has
                // moved, the copy may mix two frames and is thrown away.
                std::atomic_thread_fence(std::memory_order_acquire);
                if (sequence.load(std::memory_order_relaxed) == before) {
                    lastSequence_ = before;
                    frame = std::move(copy);
                    return true;
                }
            }
            // Checked after an attempt, so even a zero timeout looks once for a new frame.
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
    // Searched from the end, so the name itself may contain colons or an x. After the prefix is
    // removed, "cam:640x480" gives the name "cam", width 640 and height 480.
    const auto colon = path.rfind(':');
    const auto x = path.rfind('x');
    if (colon == std::string_view::npos || x == std::string_view::npos || x < colon) return std::nullopt;
    VideoFormat format;
    const auto w = std::from_chars(path.data() + colon + 1, path.data() + x, format.width);
    const auto h = std::from_chars(path.data() + x + 1, path.data() + path.size(), format.height);
    // Each number must fill its whole field: "640x480p" stops before the p and is refused, and a
    // missing width fails as no number at all.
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
    auto block = SharedMemory::open(parsed->first, blockSize(parsed->second), SharedMemory::Mode::OpenExisting);
    if (!block) return nullptr;
    const BlockHeader* header = headerOf(*block);
    // The header must repeat the sides given in the path, since the capture reports and sizes its
    // frames by the path's format.
    if (header->magic != kMagic || header->width != parsed->second.width || header->height != parsed->second.height) {
        return nullptr;
    }
    return std::make_unique<SharedVideoCapture>(std::move(block), parsed->second);
}

std::unique_ptr<SimulatedVideoSource> SimulatedVideoSource::create(VideoFormat format) {
    if (!usable(format)) return nullptr;
    // The process id separates processes and the counter separates sources within one process.
    static std::atomic<int> counter{0};
    const std::string name = "orvane-video-" + std::to_string(currentProcessId()) + "-" + std::to_string(counter++);
    auto block = SharedMemory::open(name, blockSize(format));
    // A block that was already there may be in use by another source, so it is not taken over.
    if (!block || !block->createdByThisCall()) return nullptr;
    BlockHeader* header = headerOf(*block);
    header->width = format.width;
    header->height = format.height;
    header->magic = kMagic;
    // Built in the form parsePath reads, so the path can be given straight to OpenSimulatedVideo.
    std::string path = std::string(kPathPrefix) + name + ":" + std::to_string(format.width) + "x" + std::to_string(format.height);
    return std::make_unique<SharedVideoSource>(std::move(block), std::move(path), format);
}

}  // namespace vaxo::platform
