/*
 * Serves outputs from fixed byte records handed over at construction, so a graph can run without a
 * real producer. A request by data name goes through find(), which yields the stored record; one
 * method reports its size and the other copies its bytes. Start, stop, reset and input notices
 * only trace themselves and succeed. Callers size the destination from getOutputDataSize() first,
 * because the copy takes no capacity.
 */
#include "middleware/stub_nodes/stub_record_node.hpp"

#include <cstring>

#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::middleware {

using chrome_tracing_profiler::TraceScope;

StubRecordNode::StubRecordNode(Names names, std::vector<StubOutput> outputs, std::string name,
                               std::int32_t graphId)
    : names_(names),
      results_(names.tag),
      outputs_(std::move(outputs)),
      name_(std::move(name)),
      graphId_(graphId) {}

// Linear search in which the first entry wins if a name is listed twice. The pointer refers into
// outputs_, which the methods here leave unchanged after construction.
const StubOutput* StubRecordNode::find(const char* dataName) const {
    if (dataName == nullptr) {
        return nullptr;
    }
    for (const StubOutput& output : outputs_) {
        if (output.dataName == dataName) {
            return &output;
        }
    }
    return nullptr;
}

NodeResult StubRecordNode::onStart() {
    TraceScope scope(names_.className, "onStart");
    // Nested inside the onStart scope: locals are destroyed in reverse order, so this event ends
    // before the outer one.
    TraceScope load(names_.className, names_.defaultLoad);
    return results_.success();
}

NodeResult StubRecordNode::onStop() {
    TraceScope scope(names_.className, "onStop");
    return results_.success();
}

NodeResult StubRecordNode::onInputDataUpdated(const char*, const std::uint8_t*, std::int32_t) {
    TraceScope scope(names_.className, "onInputDataUpdated");
    return results_.success();
}

NodeResult StubRecordNode::onReset() {
    TraceScope scope(names_.className, "onReset");
    return results_.success();
}

NodeResult StubRecordNode::getOutputDataSize(const char* dataName, std::int32_t* size) {
    TraceScope scope(names_.className, "getOutputDataSize");
    // An unknown or null name still writes the size, as 0, along with the error.
    const StubOutput* output = find(dataName);
    *size = output != nullptr ? static_cast<std::int32_t>(output->record.size()) : 0;
    return output != nullptr ? results_.success() : results_.error(kUnsupportedDataName);
}

NodeResult StubRecordNode::onOutputData(const char* dataName, std::uint8_t* destination,
                                        bool* updated) {
    TraceScope scope(names_.className, "onOutputData");
    const StubOutput* output = find(dataName);
    if (output == nullptr) {
        *updated = false;
        return results_.error(kUnsupportedDataName);
    }
    // The copy gets a trace event of its own only if outputCopy names one; the bytes copied are
    // the same either way.
    if (names_.outputCopy.empty()) {
        std::memcpy(destination, output->record.data(), output->record.size());
    } else {
        TraceScope copy(names_.className, names_.outputCopy);
        std::memcpy(destination, output->record.data(), output->record.size());
    }
    *updated = true;
    return results_.success();
}

}  // namespace vaxo::zorq::middleware
