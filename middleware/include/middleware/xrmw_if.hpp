#pragma once
// The procedural face of the node-graph middleware: up to four graphs per process, named by
// their slot index 0 to 3. Every function returns 0 on success and -1 on failure (an invalid
// index, that is one outside 0 to 3 or an empty slot, included) and never throws.
#include <cstddef>
#include <cstdint>

#include "middleware/buffer/data_handle.hpp"
#include "middleware/graph/graph_mng.hpp"

namespace vaxo::zorq::middleware {

inline constexpr std::int32_t kMaxGraphs = 4;

int XrmNodeGraphCreate(std::int32_t graphId, const char* installPath, const char* productId,
                       std::int32_t* slotIndex);
int XrmNodeGraphDestroy(std::int32_t slotIndex);
// `list` holds `listSize` bytes: the 16-byte header and the text; null requires everything.
int XrmBufferRequire(std::int32_t slotIndex, const OutputDataList* list, std::size_t listSize);
int XrmBufferDiscard(std::int32_t slotIndex);
int XrmBufferStopOutput(std::int32_t slotIndex);
int XrmBufferDataExists(std::int32_t slotIndex, const OutputDataList* list, std::size_t listSize);
int XrmGetDataHandle(std::int32_t slotIndex, const char* dataName, DataHandle** handle);
int XrmBufferReadDataByTime(DataHandle* handle, std::uint8_t* destination, std::uint64_t time,
                            std::uint64_t* actualTime);

// The graph of a slot, or null for an invalid index; for the server's node execution.
GraphMng* XrmGraph(std::int32_t slotIndex);
std::int32_t XrmGraphCount();

}  // namespace vaxo::zorq::middleware
