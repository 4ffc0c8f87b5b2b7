// Writes a simulated video source's frames into its shared block.
#include "platform/simulated/simulated_video_source.hpp"

#include "platform/devices/shared_video_block.hpp"
#include "platform/os/process.hpp"
#include "platform/os/shared_memory.hpp"

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

namespace vaxo::platform {
namespace {

using namespace shared_video;

class SharedVideoSource final : public SimulatedVideoSource {
public:
    SharedVideoSource(std::unique_ptr<SharedMemory> block, std::string path, VideoFormat format)
        : block_(std::move(block)), path_(std::move(path)), format_(format) {}
    // Removes the name while the mapping still exists; block_ releases the mapping afterwards.
    ~SharedVideoSource() override { SharedMemory::unlink(block_->name()); }

    const std::string& devicePath() const override { return path_; }
    bool send(std::span<const std::uint8_t> frame) override {
        if (frame.size() != format_.frameBytes()) return false;
        auto sequence = sequenceOf(block_->data());
        // The counter goes, say, from 4 to 5 during the copy and to 6 after it, so an odd or
        // changed value marks a torn frame. This holds for one sender at a time, since two would
        // make it even in mid-copy.
        sequence.fetch_add(1, std::memory_order_acq_rel);  // odd: writing
        std::memcpy(pixelsOf(block_->data()), frame.data(), frame.size());
        sequence.fetch_add(1, std::memory_order_release);
        return true;
    }

private:
    std::unique_ptr<SharedMemory> block_;
    std::string path_;
    VideoFormat format_;
};

}  // namespace

std::unique_ptr<SimulatedVideoSource> SimulatedVideoSource::create(VideoFormat format) {
    if (!usable(format)) return nullptr;
    static std::atomic<int> counter{0};
    // The process id separates processes and the counter separates sources within one.
    const std::string name = "orvane-video-" + std::to_string(currentProcessId()) + "-" + std::to_string(counter++);
    auto block = SharedMemory::open(name, blockSize(format));
    // A block that already existed under this name belongs to someone else and is not written to.
    if (!block || !block->createdByThisCall()) return nullptr;
    BlockHeader* header = headerOf(block->data());
    header->width = format.width;
    header->height = format.height;
    header->magic = kMagic;
    // The path carries the size after the name, ending for example in
    // "orvane-video-4242-0:640x480".
    std::string path = std::string(kPathPrefix) + name + ":" + std::to_string(format.width) + "x" + std::to_string(format.height);
    return std::make_unique<SharedVideoSource>(std::move(block), std::move(path), format);
}

}  // namespace vaxo::platform
