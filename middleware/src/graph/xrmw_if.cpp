/*
 * Keeps a process-wide table of graph slots and exposes it through plain functions that return an
 * int. Creation puts a new GraphMng into the first free slot and reports its index, which the
 * buffer calls then pass back to reach the graph. Those calls go through onGraph, which turns a
 * bad index or a std::exception into -1. Reading by time differs: it works on a DataHandle
 * obtained earlier from XrmGetDataHandle and needs no slot.
 */
#include "middleware/xrmw_if.hpp"

#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "middleware/logging/log_line.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::middleware {

namespace {

using chrome_tracing_profiler::TraceScope;

// Creation and destruction are serialised by the callers; the other calls only read a slot.
struct GraphTable {
    std::array<std::unique_ptr<GraphMng>, kMaxGraphs> graphs;
    std::atomic<std::int32_t> graphCount{0};
};

// Never destroyed: graphs still created at exit would otherwise be torn down after the logging
// library they log through.
GraphTable& table() {
    static GraphTable* const instance = new GraphTable;
    return *instance;
}

// Runs `call` on the slot's graph; -1 for an invalid index or an escaping exception.
template <typename Call>
int onGraph(std::int32_t slotIndex, Call call) {
    // The lookup covers both an index out of range and an empty slot, so `call` gets an existing
    // graph.
    GraphMng* graph = XrmGraph(slotIndex);
    if (graph == nullptr) {
        return -1;
    }
    try {
        return call(*graph);
    } catch (const std::exception& error) {
        ZORQ_LOG("### ERR ### [Grph] {}({}) {}", error.what());
        return -1;
    }
}

}  // namespace

GraphMng* XrmGraph(std::int32_t slotIndex) {
    // The range is checked before the cast: -1 converted to std::size_t would be a huge index.
    if (slotIndex < 0 || slotIndex >= kMaxGraphs) {
        return nullptr;
    }
    return table().graphs[static_cast<std::size_t>(slotIndex)].get();
}

std::int32_t XrmGraphCount() { return table().graphCount.load(); }

// Takes the lowest free slot: with slots 0 and 1 in use and 2 empty, the graph goes to 2. Returns
// -1 with *slotIndex unwritten when the table is full or an exception escapes.
int XrmNodeGraphCreate(std::int32_t graphId, const char* installPath, const char* productId,
                       std::int32_t* slotIndex) {
    TraceScope scope("XrmwIfImpl::", "XrmNodeGraphCreate");
    GraphTable& t = table();
    for (std::int32_t i = 0; i < kMaxGraphs; ++i) {
        auto& slot = t.graphs[static_cast<std::size_t>(i)];
        if (slot) {
            continue;
        }
        try {
            // Held locally until create() returns, so an exception destroys the graph and leaves
            // both slot and count as they were.
            auto graph = std::make_unique<GraphMng>();
            const int result = graph->create(graphId, installPath != nullptr ? installPath : "",
                                             productId != nullptr ? productId : "");
            // The slot is filled whatever create() returned: after a nonzero result the graph
            // still occupies it until XrmNodeGraphDestroy.
            slot = std::move(graph);
            ++t.graphCount;
            if (slotIndex != nullptr) {
                *slotIndex = i;
            }
            return result;
        } catch (const std::exception& error) {
            ZORQ_LOG("### ERR ### [Grph] {}({}) {}", error.what());
            return -1;
        }
    }
    return -1;
}

int XrmNodeGraphDestroy(std::int32_t slotIndex) {
    TraceScope scope("XrmwIfImpl::", "XrmNodeGraphDestroy");
    const int result = onGraph(slotIndex, [](GraphMng& graph) { return graph.destroy(); });
    // The slot is released even if destroy() failed or threw. The check keeps the count right:
    // destroying an empty slot returns -1 and must not decrement it.
    if (XrmGraph(slotIndex) != nullptr) {
        table().graphs[static_cast<std::size_t>(slotIndex)].reset();
        --table().graphCount;
    }
    return result;
}

int XrmBufferRequire(std::int32_t slotIndex, const OutputDataList* list, std::size_t listSize) {
    std::optional<TraceScope> scope;
    if (slotIndex >= kMaxGraphs) {
        scope.emplace("XrmwIfImpl::", "XrmBufferRequire");
    }
    return onGraph(slotIndex, [&](GraphMng& graph) { return graph.require(list, listSize); });
}

int XrmBufferDiscard(std::int32_t slotIndex) {
    TraceScope scope("XrmwIfImpl::", "XrmBufferDiscard");
    return onGraph(slotIndex, [](GraphMng& graph) { return graph.discard(); });
}

int XrmBufferStopOutput(std::int32_t slotIndex) {
    TraceScope scope("XrmwIfImpl::", "XrmBufferStopOutput");
    return onGraph(slotIndex, [](GraphMng& graph) { return graph.stopDataOutput(); });
}

int XrmBufferDataExists(std::int32_t slotIndex, const OutputDataList* list,
                        std::size_t listSize) {
    return onGraph(slotIndex, [&](GraphMng& graph) { return graph.dataExists(list, listSize); });
}

int XrmGetDataHandle(std::int32_t slotIndex, const char* dataName, DataHandle** handle) {
    TraceScope scope("XrmwIfImpl::", "XrmGetDataHandle");
    return onGraph(slotIndex, [&](GraphMng& graph) {
        // A null or unknown name stores null in *handle and returns -1. With an invalid slot the
        // lambda does not run, so *handle keeps its old value.
        DataHandle* found = dataName != nullptr ? graph.getDataHandle(dataName) : nullptr;
        if (handle != nullptr) {
            *handle = found;
        }
        return found != nullptr ? 0 : -1;
    });
}

int XrmBufferReadDataByTime(DataHandle* handle, std::uint8_t* destination, std::uint64_t time,
                            std::uint64_t* actualTime) {
    TraceScope scope("XrmwIfImpl::", "XrmBufferReadDataByTime");
    if (handle == nullptr || destination == nullptr) {
        return -1;
    }
    return handle->readDataByTime(destination, time, actualTime);
}

}  // namespace vaxo::zorq::middleware
