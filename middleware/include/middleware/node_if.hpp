#pragma once
// The abstract producer of the node graph. A node thread owns the node, asks it for its output
// sizes, starts it, feeds it inputs, collects outputs, stops it and routes setting queries to it.
#include <cstddef>
#include <cstdint>

#include "middleware/node_result.hpp"

namespace vaxo::zorq::middleware {
class NodeThread;
}

namespace vaxo::zorq::xr_recognizer_node_if {

using NodeThreadCallback = void (*)(middleware::NodeThread* thread);

class NodeIF {
public:
    virtual ~NodeIF() = default;

    // Opens devices and prepares to produce; status 2 when that fails.
    virtual NodeResult onStart() = 0;
    // Stops producing and closes devices; called after the node's thread has ended.
    virtual NodeResult onStop() = 0;
    // `count` (1 to 512) consecutive records of the input's size, oldest first.
    virtual NodeResult onInputDataUpdated(const char* dataName, const std::uint8_t* records,
                                          std::int32_t count) = 0;
    // With a new record for `dataName`: copies exactly getOutputDataSize bytes into
    // `destination` and sets *updated; otherwise leaves *updated false.
    virtual NodeResult onOutputData(const char* dataName, std::uint8_t* destination,
                                    bool* updated) = 0;
    virtual NodeResult onReset() = 0;
    // Stores the record size of the named output; leaves *size (set to 0 by the caller) for a
    // name the node does not produce.
    virtual NodeResult getOutputDataSize(const char* dataName, std::int32_t* size) = 0;

    // For nodes that run by themselves: what to call with new data, and on failure.
    virtual void setNodeDataCb(middleware::NodeThread* thread, NodeThreadCallback onData);
    virtual void setNodeDataCbNG(middleware::NodeThread* thread, NodeThreadCallback onFailure);

    // Query operations may arrive from other threads while the node's own thread runs: nodes
    // guard the state they share with their data operations.
    virtual bool DoesSupportSetQueryData(const char* queryKey);
    // `value` holds `valueSize` bytes as received; a node reads no more than that.
    virtual NodeResult SetDataWithQuery(const char* queryKey, const void* value,
                                        std::size_t valueSize);
    virtual bool DoesSupportGetQueryData(const char* queryKey);
    // The asking client chose `destinationSize`; a node writes no more than that.
    virtual NodeResult GetDataWithQuery(const char* queryKey, void* destination,
                                        std::size_t destinationSize);

    // True for a polled node whose steps never block (they wait for no device, only for the
    // next cycle): the server then paces it on one thread with the graph's other such nodes.
    virtual bool stepsWithoutBlocking() const;
    // True for a node whose outputs change only when a setting reaches it: it is asked for them
    // at its start and after each setting, and sleeps in between.
    virtual bool publishesOnChangeOnly() const;
};

}  // namespace vaxo::zorq::xr_recognizer_node_if
