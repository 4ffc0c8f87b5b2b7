#pragma once
// The memory block of one ring buffer, shared byte for byte by every process that maps it: the
// header, then the slots, each on its own cache lines with its sequence number, its time stamp
// and its record together, so that a write or a read touches one slot's lines only.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vaxo::zorq::middleware {

struct BufferHeader {
    std::int32_t bufferId;
    std::int32_t elementSize;
    std::int32_t slotCount;
    std::int32_t writeIndex;  // slot the next write fills
    // Process that writes the block, 0 before its first write: a reader joining a block whose
    // writer has ended knows its records are stale.
    std::int32_t writerProcessId;
    std::uint8_t reserved0[64];
    char location[64];  // NUL-terminated
    std::uint8_t hasData;
    std::uint8_t reserved1[3];
};
static_assert(sizeof(BufferHeader) == 152);
static_assert(offsetof(BufferHeader, bufferId) == 0);
static_assert(offsetof(BufferHeader, elementSize) == 4);
static_assert(offsetof(BufferHeader, slotCount) == 8);
static_assert(offsetof(BufferHeader, writeIndex) == 12);
static_assert(offsetof(BufferHeader, writerProcessId) == 16);
static_assert(offsetof(BufferHeader, location) == 84);
static_assert(offsetof(BufferHeader, hasData) == 148);

// While a slot is being written its sequence number holds this value, so that a reader that
// copied the slot meanwhile sees the change and reads again.
inline constexpr std::uint64_t kSlotBeingWritten = ~std::uint64_t{0};

inline constexpr std::size_t kSlotAlignment = 64;  // one cache line

// What precedes the record in every slot.
struct SlotHead {
    std::uint64_t sequence;
    std::uint64_t stamp;  // monotonic nanoseconds of the write
};
static_assert(sizeof(SlotHead) == 16);

// Bytes from one slot to the next: its head and record, rounded up to whole cache lines.
constexpr std::size_t slotStride(std::int32_t elementSize) {
    return (sizeof(SlotHead) + static_cast<std::size_t>(elementSize) + kSlotAlignment - 1) / kSlotAlignment *
           kSlotAlignment;
}

namespace OffsetSizeCalc {
// Offset of the first slot: the header rounded up to a cache line (192), for any slot count.
int getDataBlobOffsetSize(std::int32_t slotCount, std::int64_t& offset);
}  // namespace OffsetSizeCalc

// Whole block size, or none when the slots would not fit a signed 32-bit size or the counts are
// not positive.
std::optional<std::size_t> bufferBlockSize(std::int32_t elementSize, std::int32_t slotCount);

}  // namespace vaxo::zorq::middleware
