#pragma once
// The middleware functions that only the server program has: they run the graph's nodes and
// route keyed queries to them. 0 on success, -1 on failure or an invalid slot index.
#include <cstddef>
#include <cstdint>

namespace vaxo::zorq::middleware {

int XrmBufferStartOutput(std::int32_t slotIndex);
// The nodes are given `size`: a set reads at most that much, a get writes at most that much.
int XrmSetDataWithQuery(std::int32_t slotIndex, const char* queryKey, const void* value, std::size_t size);
int XrmGetDataWithQuery(std::int32_t slotIndex, const char* queryKey, void* destination, std::size_t size);

}  // namespace vaxo::zorq::middleware
