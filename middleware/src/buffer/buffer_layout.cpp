/*
 * Works out how large a buffer's block must be: the header, rounded up to the slot alignment,
 * followed by equally spaced slots.
 */
#include "middleware/buffer/buffer_layout.hpp"

#include <limits>

#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::middleware {

int OffsetSizeCalc::getDataBlobOffsetSize(std::int32_t, std::int64_t& offset) {
    chrome_tracing_profiler::TraceScope scope("OffsetSizeCalc::", "getDataBlobOffsetSize");
    offset = static_cast<std::int64_t>((sizeof(BufferHeader) + kSlotAlignment - 1) / kSlotAlignment * kSlotAlignment);
    return 0;
}

std::optional<std::size_t> bufferBlockSize(std::int32_t elementSize, std::int32_t slotCount) {
    // An element size of zero is accepted, but a ring needs at least one slot.
    if (elementSize < 0 || slotCount <= 0) {
        return std::nullopt;
    }
    // Multiplied in 64 bits, so that an oversized product is seen and refused instead of wrapping.
    const std::int64_t slotBytes = static_cast<std::int64_t>(slotStride(elementSize)) * slotCount;
    if (slotBytes > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    std::int64_t offset = 0;
    OffsetSizeCalc::getDataBlobOffsetSize(slotCount, offset);
    return static_cast<std::size_t>(offset + slotBytes);
}

}  // namespace vaxo::zorq::middleware
