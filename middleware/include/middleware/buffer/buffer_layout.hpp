#pragma once
// The memory block of one ring buffer, shared byte for byte by every process that maps it:
// header, one sequence number and one time stamp per slot, then the slots.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vaxo::zorq::middleware {

struct BufferHeader {
    std::int32_t bufferId;
    std::int32_t elementSize;
    std::int32_t slotCount;
    std::int32_t writeIndex;  // slot the next write fills
    std::uint8_t reserved0[68];
    char location[64];  // NUL-terminated
    std::uint8_t hasData;
    std::uint8_t reserved1[3];
};
static_assert(sizeof(BufferHeader) == 152);
static_assert(offsetof(BufferHeader, bufferId) == 0);
static_assert(offsetof(BufferHeader, elementSize) == 4);
static_assert(offsetof(BufferHeader, slotCount) == 8);
static_assert(offsetof(BufferHeader, writeIndex) == 12);
static_assert(offsetof(BufferHeader, location) == 84);
static_assert(offsetof(BufferHeader, hasData) == 148);

// While a slot is being written its sequence number holds this value, so that a reader that
// copied the slot meanwhile sees the change and reads again.
inline constexpr std::uint64_t kSlotBeingWritten = ~std::uint64_t{0};

namespace OffsetSizeCalc {
// Offset of the slot data for `slotCount` slots: 152 + 16 x slotCount.
int getDataBlobOffsetSize(std::int32_t slotCount, std::int64_t& offset);
}  // namespace OffsetSizeCalc

// Whole block size, or none when the slot data would not fit a signed 32-bit size or the
// counts are not positive.
std::optional<std::size_t> bufferBlockSize(std::int32_t elementSize, std::int32_t slotCount);

}  // namespace vaxo::zorq::middleware
