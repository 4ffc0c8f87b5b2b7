/*
 * Entry points that turn a slot index into its graph and hand the call to the node execution
 * functions, whose result goes back unchanged. A slot without a graph gives -1 before any node is
 * started or asked.
 */
#include "server/xrmw_server.hpp"

#include "middleware/trace/trace_scope.hpp"
#include "middleware/xrmw_if.hpp"
#include "server/node_execution.hpp"

namespace vaxo::zorq::middleware {

using chrome_tracing_profiler::TraceScope;

int XrmBufferStartOutput(std::int32_t slotIndex) {
    TraceScope scope("XrmwIfImpl::", "XrmBufferStartOutput");
    GraphMng* graph = XrmGraph(slotIndex);
    return graph != nullptr ? startDataOutput(*graph) : -1;
}

int XrmSetDataWithQuery(std::int32_t slotIndex, const char* queryKey, const void* value, std::size_t size) {
    TraceScope scope("XrmwIfImpl::", "XrmSetDataWithQuery");
    GraphMng* graph = XrmGraph(slotIndex);
    // The null checks come first because the graph is dereferenced for the call; value and size
    // are passed on as given.
    return graph != nullptr && queryKey != nullptr ? setDataWithQuery(*graph, queryKey, value, size) : -1;
}

int XrmGetDataWithQuery(std::int32_t slotIndex, const char* queryKey, void* destination, std::size_t size) {
    TraceScope scope("XrmwIfImpl::", "XrmGetDataWithQuery");
    GraphMng* graph = XrmGraph(slotIndex);
    return graph != nullptr && queryKey != nullptr ? getDataWithQuery(*graph, queryKey, destination, size) : -1;
}

}  // namespace vaxo::zorq::middleware
