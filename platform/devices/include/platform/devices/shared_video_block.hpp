#pragma once
// The named shared block behind a "simulated-video:<name>:<width>x<height>" capture path: a
// header and the newest frame, published under a sequence count (odd while a frame is written).
// Tests write it (platform/simulated); VideoCapture::open reads it in whichever process the path
// reaches.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/devices/video_capture.hpp"

namespace vaxo::platform::shared_video {

inline constexpr std::string_view kPathPrefix = "simulated-video:";
inline constexpr std::uint32_t kMagic = 0x4F565346;  // "FSVO"
inline constexpr std::int32_t kMaxSide = 8192;

struct BlockHeader {
    std::uint32_t magic;
    std::int32_t width;
    std::int32_t height;
    std::uint32_t sequence;
};
static_assert(sizeof(BlockHeader) == 16);
static_assert(offsetof(BlockHeader, sequence) == 12);

inline BlockHeader* headerOf(void* block) { return static_cast<BlockHeader*>(block); }
inline std::atomic_ref<std::uint32_t> sequenceOf(void* block) { return std::atomic_ref(headerOf(block)->sequence); }
inline std::uint8_t* pixelsOf(void* block) { return static_cast<std::uint8_t*>(block) + sizeof(BlockHeader); }
inline std::size_t blockSize(VideoFormat format) { return sizeof(BlockHeader) + format.frameBytes(); }
inline bool usable(VideoFormat f) { return f.width > 0 && f.height > 0 && f.width <= kMaxSide && f.height <= kMaxSide; }

}  // namespace vaxo::platform::shared_video
