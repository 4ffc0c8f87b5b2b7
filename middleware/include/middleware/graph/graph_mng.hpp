#pragma once
// One node graph in one process: the nodes of a product id, one node thread per node, the
// buffers of their outputs and which node produces which data. Both processes build the same
// graph so that their buffers carry the same names; only the server runs the nodes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "middleware/buffer/buff_mng.hpp"
#include "middleware/graph/node_pacer.hpp"
#include "middleware/graph/node_thread.hpp"
#include "middleware/ipc/query_frame.hpp"
#include "middleware/node_config/node_manifest.hpp"

namespace vaxo::zorq::middleware {

using viewcore::OutputDataList;

inline constexpr std::size_t kMaxGraphNodes = 32;

struct DataEntry {
    std::string name;
    std::int32_t producerIndex = -1;
};

// The names of a client's data list: the text after the 16-byte header up to its NUL (or the
// end of the `size` bytes), split at ","; none for a missing list.
std::optional<std::vector<std::string>> parseOutputDataList(const OutputDataList* list,
                                                            std::size_t size);

class GraphMng {
public:
    GraphMng();
    ~GraphMng();
    GraphMng(const GraphMng&) = delete;
    GraphMng& operator=(const GraphMng&) = delete;

    int create(std::int32_t graphId, const std::string& installPath, const std::string& productId);
    int destroy();
    // `list` of `listSize` bytes (header and text); null requires the whole graph.
    int require(const OutputDataList* list, std::size_t listSize);
    int discard();
    DataHandle* getDataHandle(const std::string& dataName);
    int dataExists(const OutputDataList* list, std::size_t listSize);
    int stopDataOutput();

    // For the server's node execution, which works under the graph lock.
    std::mutex& graphLock() { return mutex_; }
    std::int32_t graphId() const { return graphId_; }
    const std::string& productId() const { return productId_; }
    std::int8_t nodeCount() const { return nodeCount_; }
    const std::vector<NodeManifest>& manifests() const { return manifests_; }
    NodeThread* nodeThread(std::size_t index) const;
    const std::vector<DataEntry>& dataEntries() const { return dataEntries_; }
    // The node name that writes `dataName`, or null.
    const std::string* producerOf(const std::string& dataName) const;
    std::map<std::string, NodeThread*>& activeNodes() { return activeNodes_; }
    std::map<std::string, NodeThread*>& startedNodes() { return startedNodes_; }
    BuffMng& bufferManager() { return bufferManager_; }
    // Runs the polled nodes of the graph that need no thread of their own.
    NodePacer& pacer() { return pacer_; }

private:
    void createManifests();
    void registerNodeMaps();
    void createNodes();
    void setInputData(const std::string& dataName);
    NodeThread* getNode(std::int32_t nodeIndex, const std::string& dataName,
                        const std::string& nodeName, std::int32_t& outputIndex);
    const ManifestOutput* outputOf(std::int32_t nodeIndex, const std::string& dataName) const;
    // The producer's thread when the data has one and it was activated.
    NodeThread* activeProducerOf(const std::string& dataName);

    std::int32_t graphId_ = 0;
    std::string productId_;
    BuffMng bufferManager_;
    std::int8_t nodeCount_ = 0;
    std::vector<NodeManifest> manifests_;
    NodePacer pacer_;  // before the node threads: it outlives every node it paces
    std::array<std::unique_ptr<NodeThread>, kMaxGraphNodes> nodeThreads_;
    std::vector<DataEntry> dataEntries_;
    std::map<std::string, std::string> outputProducers_;
    std::map<std::string, NodeThread*> activeNodes_;
    std::map<std::string, NodeThread*> startedNodes_;
    std::mutex mutex_;
};

}  // namespace vaxo::zorq::middleware
