/*
 * Keeps one process-wide map from graph handle to that graph's named data handles, guarded by a
 * reader-writer lock. Registering and removing hold the lock exclusively, while lookups and reads
 * share it and so do not block one another. GetDataHandleOfGraph is the exception: it asks the
 * middleware directly and touches neither map nor lock.
 */
#include "graph/graph_handle_table.hpp"

#include <limits>
#include <mutex>
#include <shared_mutex>

#include "middleware/xrmw_if.hpp"

namespace vaxo::zorq::viewcore {
namespace {

struct HandleTable {
    std::shared_mutex mutex;
    std::map<std::int32_t, DataHandleTable> graphs;
};

HandleTable& table() {
    static HandleTable& t = *new HandleTable;  // outlives every session, see the registry
    return t;
}

}  // namespace

void RegisterGraphHandles(std::int32_t graphHandle, DataHandleTable handles) {
    std::unique_lock lock(table().mutex);
    // A handle that is already registered gets its whole name map replaced, not merged with the
    // new one.
    table().graphs[graphHandle] = std::move(handles);
}

void RemoveGraphHandles(std::int32_t graphHandle) {
    std::unique_lock lock(table().mutex);
    table().graphs.erase(graphHandle);
}

middleware::DataHandle* GetNodeHandle(std::int32_t graphHandle, const char* dataName) {
    if (graphHandle < 0 || dataName == nullptr) return nullptr;
    // The lock covers the lookup only; the returned pointer is used after it is released, so the
    // graph must outlive that use.
    std::shared_lock lock(table().mutex);
    const auto graph = table().graphs.find(graphHandle);
    if (graph == table().graphs.end()) return nullptr;
    const auto handle = graph->second.find(std::string_view(dataName));
    return handle == graph->second.end() ? nullptr : handle->second;
}

bool GetDataHandleOfGraph(std::int32_t graphHandle, const char* dataName, middleware::DataHandle** out) {
    return middleware::XrmGetDataHandle(graphHandle, dataName, out) == 0;
}

bool ReadNewestRecordOfGraph(std::int32_t graphHandle, const char* dataName, std::uint8_t* destination,
                             std::uint64_t* actualTime) {
    // The read holds the table's lock so that the graph's buffers cannot be discarded under it.
    std::shared_lock lock(table().mutex);
    if (graphHandle < 0 || dataName == nullptr) return false;
    const auto graph = table().graphs.find(graphHandle);
    if (graph == table().graphs.end()) return false;
    const auto handle = graph->second.find(std::string_view(dataName));
    if (handle == graph->second.end() || handle->second == nullptr) return false;
    // The largest 64-bit time serves as the upper bound, so no record is too new to qualify.
    return middleware::XrmBufferReadDataByTime(handle->second, destination, std::numeric_limits<std::uint64_t>::max(),
                                               actualTime) == 0;
}

}  // namespace vaxo::zorq::viewcore
