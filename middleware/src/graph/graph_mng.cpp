/*
 * Turns a product's node manifests into a graph of node threads and keeps count of who uses them.
 * create() must come first: it loads the manifests, derives the name tables from them and makes
 * one NodeThread per manifest. require() then activates the producing nodes and their buffers,
 * after which getDataHandle() and dataExists() can reach the data; stopDataOutput() ends runs and
 * discard() gives the buffers back. One index links a manifest, its thread and the producerIndex
 * of its data entries. activeNodes_ and startedNodes_ hold plain pointers to threads that
 * nodeThreads_ owns.
 */
#include "middleware/graph/graph_mng.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <span>
#include <system_error>

#include "middleware/graph/node_factory.hpp"
#include "middleware/logging/log_line.hpp"
#include "middleware/node_config/node_config_creator.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::middleware {

namespace {

using chrome_tracing_profiler::TraceScope;

// The last data name reported as not yet written, one value for all graphs of the process,
// with its own lock since graphs are checked under their own locks.
struct RememberedMissingName {
    std::mutex mutex;
    std::string name;
};

RememberedMissingName& rememberedMissingName() {
    // Constructed on first use and shared by the graphs of the process, so code reading or
    // changing the name must hold its mutex.
    static RememberedMissingName remembered;
    return remembered;
}

}  // namespace

GraphMng::GraphMng() { TraceScope scope("GraphMng::", "GraphMng"); }

GraphMng::~GraphMng() { TraceScope scope("GraphMng::", "~GraphMng"); }

int GraphMng::create(std::int32_t graphId, const std::string& installPath,
                     const std::string& productId) {
    TraceScope scope("GraphMng::", "create");
    static_cast<void>(installPath);
    // Both ids are stored before the steps below, since createManifests() reads productId_ and
    // createNodes() passes graphId_ on. The three steps depend on each other in this order: the
    // name tables and the threads are both made from manifests_ and nodeCount_.
    graphId_ = graphId;
    productId_ = productId;
    createManifests();
    registerNodeMaps();
    createNodes();
    return 0;
}

void GraphMng::createManifests() {
    TraceScope scope("GraphMng::", "createManifests");
    NodeConfigCreator creator;
    // Starts with room for kMaxGraphNodes manifests for the creator to fill, then shrinks to the
    // count it reports, so that manifests_ and nodeCount_ agree.
    std::vector<NodeManifest> places(kMaxGraphNodes);
    std::int8_t count = 0;
    creator.getManifests(productId_, count, std::span(places));
    places.resize(static_cast<std::size_t>(count));
    manifests_ = std::move(places);
    nodeCount_ = count;
    if (count == 0) {
        // The error_code overload does not throw; if the directory cannot be read, an empty path
        // is logged instead.
        std::error_code error;
        spdlog::info("Current Directory : {}", std::filesystem::current_path(error).string());
    }
}

// Makes one data entry per name, whether nodes read it, write it or both. Say node 0 reads A and
// writes B, and node 1 writes A: A is entered with -1, B with 0, and node 1 then changes A to 1.
// An entry still at -1 at the end has no producer in this graph.
void GraphMng::registerNodeMaps() {
    TraceScope scope("GraphMng::", "registerNodeMaps");
    // The pointer leads into dataEntries_, so it must be used before the next push_back, which may
    // move the entries.
    const auto entryOf = [&](const std::string& name) -> DataEntry* {
        for (DataEntry& entry : dataEntries_) {
            if (entry.name == name) {
                return &entry;
            }
        }
        return nullptr;
    };
    for (std::int32_t a = 0; a < nodeCount_; ++a) {
        const NodeManifest& manifest = manifests_[static_cast<std::size_t>(a)];
        for (const std::string& input : manifest.InputData) {
            if (entryOf(input) == nullptr) {
                dataEntries_.push_back({input, -1});
            }
        }
        for (const ManifestOutput& output : manifest.OutputData) {
            if (DataEntry* entry = entryOf(output.Name)) {
                entry->producerIndex = a;
            } else {
                dataEntries_.push_back({output.Name, a});
            }
        }
        for (const ManifestOutput& output : manifest.OutputData) {
            outputProducers_.emplace(output.Name, manifest.NodeName);
        }
    }
}

void GraphMng::createNodes() {
    TraceScope scope("GraphMng::", "createNodes");
    ZORQ_LOG("[Grph] {}({}) Create found Nodes: {}", "");
    for (std::int32_t i = 0; i < nodeCount_; ++i) {
        ZORQ_LOG("[Grph] {}({})   {}", "");
        const NodeManifest& manifest = manifests_[static_cast<std::size_t>(i)];
        // The thread goes into the same slot as its manifest, which is what lets producerIndex
        // address both. The nodes share the graph's one buffer manager, so a node's input can find
        // the buffer another node writes. No operating system thread starts here.
        nodeThreads_[static_cast<std::size_t>(i)] = NodeFactory::createNodeThread(
            manifest.NodeName, &bufferManager_, std::string(), manifest.DLL, graphId_);
    }
}

// Null for an index past the end as well as for a slot that holds no thread.
NodeThread* GraphMng::nodeThread(std::size_t index) const {
    return index < nodeThreads_.size() ? nodeThreads_[index].get() : nullptr;
}

// Null means that no manifest lists the name as an output; it may still be known as an input. The
// pointer leads into outputProducers_ and is not a copy.
const std::string* GraphMng::producerOf(const std::string& dataName) const {
    const auto found = outputProducers_.find(dataName);
    return found != outputProducers_.end() ? &found->second : nullptr;
}

const ManifestOutput* GraphMng::outputOf(std::int32_t nodeIndex,
                                         const std::string& dataName) const {
    // Also catches the -1 of an entry without a producer, so callers can pass producerIndex
    // unchecked.
    if (nodeIndex < 0 || nodeIndex >= nodeCount_) {
        return nullptr;
    }
    for (const ManifestOutput& output : manifests_[static_cast<std::size_t>(nodeIndex)].OutputData) {
        if (output.Name == dataName) {
            return &output;
        }
    }
    return nullptr;
}

// Gives two independent answers: the position of dataName among the node's outputs, and the active
// thread called nodeName. An outputIndex of 0 can mean the first output or no match, and the
// result is null while the node is not active.
NodeThread* GraphMng::getNode(std::int32_t nodeIndex, const std::string& dataName,
                              const std::string& nodeName, std::int32_t& outputIndex) {
    outputIndex = 0;
    if (nodeIndex >= 0 && nodeIndex < nodeCount_) {
        const auto& outputs = manifests_[static_cast<std::size_t>(nodeIndex)].OutputData;
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            if (outputs[i].Name == dataName) {
                outputIndex = static_cast<std::int32_t>(i);
            }
        }
    }
    const auto found = activeNodes_.find(nodeName);
    return found != activeNodes_.end() ? found->second : nullptr;
}

// Connects the node that writes dataName to the data it reads itself, by passing each input name
// of its manifest to its thread. Names without a producer are ignored.
void GraphMng::setInputData(const std::string& dataName) {
    TraceScope scope("GraphMng::", "setInputData");
    const std::string* producer = producerOf(dataName);
    if (producer == nullptr) {
        return;
    }
    for (const DataEntry& entry : dataEntries_) {
        if (entry.name != dataName || entry.producerIndex < 0) {
            continue;
        }
        // The producer must already be in activeNodes_, because operator[] would otherwise insert
        // a null pointer that is used just below. require() adds it before calling this method.
        NodeThread* thread = activeNodes_[*producer];
        for (const std::string& input :
             manifests_[static_cast<std::size_t>(entry.producerIndex)].InputData) {
            thread->setInBuff(input);
        }
        return;
    }
}

// The list only decides whether the call is refused; a list that cannot be parsed refuses nothing.
// The loop after it covers each data entry with a producer, listed or not. requireCount therefore
// goes up once per output: a node writing P and Q is activated for P, gets a further buffer for Q
// and ends at 2.
int GraphMng::require(const OutputDataList* list, std::size_t listSize) {
    TraceScope scope("GraphMng::", "require");
    std::lock_guard lock(mutex_);
    if (const auto names = parseOutputDataList(list, listSize)) {
        for (const std::string& name : *names) {
            if (producerOf(name) == nullptr) {
                ZORQ_LOG("[Grph] {}({}) Target Output Data NOT found!!  plz add the output into "
                         "manifest: {}",
                         name);
                return -1;
            }
        }
    }
    for (const DataEntry& entry : dataEntries_) {
        const std::string* producer = producerOf(entry.name);
        const ManifestOutput* output = outputOf(entry.producerIndex, entry.name);
        if (producer == nullptr || output == nullptr) {
            continue;  // an input no node of this graph writes
        }
        NodeThread* thread = nullptr;
        if (!activeNodes_.contains(*producer)) {
            thread = nodeThreads_[static_cast<std::size_t>(entry.producerIndex)].get();
            // The slot is empty once destroy() has run, so a later require() fails here.
            if (thread == nullptr) {
                return -1;
            }
            // Entered before setInputData(), which looks the thread up in this map.
            activeNodes_[*producer] = thread;
            thread->activate(entry.name, output->Location);
            setInputData(entry.name);
        } else {
            std::int32_t outputIndex = 0;
            thread = getNode(entry.producerIndex, entry.name, *producer, outputIndex);
            thread->getOrCreateBuffer(entry.name, output->Location);
        }
        ++thread->requireCount;
    }
    return 0;
}

// Null has two meanings, no producer at all or a producer not activated yet. Callers that report
// the difference check producerOf() first.
NodeThread* GraphMng::activeProducerOf(const std::string& dataName) {
    const std::string* producer = producerOf(dataName);
    if (producer == nullptr) {
        return nullptr;
    }
    const auto found = activeNodes_.find(*producer);
    return found != activeNodes_.end() ? found->second : nullptr;
}

DataHandle* GraphMng::getDataHandle(const std::string& dataName) {
    TraceScope scope("GraphMng::", "getDataHandle");
    std::unique_lock lock(mutex_);
    ZORQ_LOG("[Grph] {}({}) Data: {}", dataName);
    if (producerOf(dataName) == nullptr) {
        ZORQ_LOG("[Grph] {}({}) Target Output Data NOT found!!  plz add the output into "
                 "manifest: {}",
                 dataName);
        return nullptr;
    }
    NodeThread* thread = activeProducerOf(dataName);
    if (thread == nullptr) {
        ZORQ_LOG("[Grph] {}({}) Target Output Data NOT found!!  plz run require func: {}",
                 dataName);
        return nullptr;
    }
    const ManifestOutput* output = nullptr;
    for (const DataEntry& entry : dataEntries_) {
        if (entry.name == dataName) {
            output = outputOf(entry.producerIndex, dataName);
        }
    }
    if (output == nullptr) {
        return nullptr;
    }
    // Copied while the lock is held, because the manifest is not read under the lock any more once
    // it is released. The buffer is then looked up or created without holding up other calls on
    // this graph.
    const std::string location = output->Location;
    lock.unlock();
    return thread->getOrCreateBuffer(dataName, location);
}

// Returns 0 only if each listed name has data, and -1 at the first that does not. Unknown names
// are looked for across the whole list before any buffer is touched. An empty list, or one that
// cannot be parsed, gives 0.
int GraphMng::dataExists(const OutputDataList* list, std::size_t listSize) {
    std::lock_guard lock(mutex_);
    const auto names = parseOutputDataList(list, listSize).value_or(std::vector<std::string>{});
    for (const std::string& name : names) {
        if (producerOf(name) == nullptr) {
            ZORQ_LOG("[Grph] {}({}) Target Output Data NOT found!!  plz add the output into "
                     "manifest: {}",
                     name);
            return -1;
        }
    }
    RememberedMissingName& remembered = rememberedMissingName();
    for (const std::string& name : names) {
        NodeThread* thread = activeProducerOf(name);
        if (thread == nullptr) {
            ZORQ_LOG("[Grph] {}({}) Target Output Data NOT found!!  plz run require func: {}",
                     name);
            return -1;
        }
        const ManifestOutput* output = nullptr;
        for (const DataEntry& entry : dataEntries_) {
            if (entry.name == name) {
                output = outputOf(entry.producerIndex, name);
            }
        }
        DataHandle* handle =
            output != nullptr ? thread->getOrCreateBuffer(name, output->Location) : nullptr;
        if (handle == nullptr || handle->dataExists() != 0) {
            // Taken while mutex_ is held. Keep that order everywhere, or two threads could block
            // each other.
            std::lock_guard rememberedLock(remembered.mutex);
            // Keeps repeated polling from filling the log: asking for A three times before it is
            // written logs one line, and a following miss on B logs another.
            if (remembered.name != name) {
                ZORQ_LOG("[Grph] {}({}) No data has been written yet: {}", name);
                remembered.name = name;
            }
            return -1;
        }
    }
    std::lock_guard rememberedLock(remembered.mutex);
    // Forgotten once the listed data is there, so a later miss on the same name is logged again.
    remembered.name.clear();
    return 0;
}

int GraphMng::stopDataOutput() {
    TraceScope scope("GraphMng::", "stopDataOutput");
    std::lock_guard lock(mutex_);
    for (const DataEntry& entry : dataEntries_) {
        const std::string* producer = producerOf(entry.name);
        if (producer == nullptr) {
            continue;
        }
        const auto started = startedNodes_.find(*producer);
        if (started == startedNodes_.end()) {
            continue;
        }
        NodeThread* thread = started->second;
        // Counted once per output, not once per node. With outputs P and Q and a runCount of 2, P
        // lowers it to 1 and Q to 0, which stops the node. With a runCount of 1, P stops it and Q
        // no longer finds it in startedNodes_.
        --thread->runCount;
        if (thread->runCount > 0) {
            ZORQ_LOG("[Grph] {}({})   Other client(s) exist(s)  data: {}, node: {}", entry.name,
                     *producer);
        } else {
            ZORQ_LOG("[Grph] {}({})   Stop Node {}", *producer);
            // May wait for the node's thread to end while mutex_ is held, so a node body that
            // waited for this lock at that point would never finish.
            thread->stop();
            startedNodes_.erase(started);
        }
    }
    return 0;
}

int GraphMng::discard() {
    TraceScope scope("GraphMng::", "discard");
    std::lock_guard lock(mutex_);
    for (const DataEntry& entry : dataEntries_) {
        const std::string* producer = producerOf(entry.name);
        if (producer == nullptr) {
            continue;
        }
        // Only logged: a node that is still running does not keep its buffers from being discarded
        // below.
        if (const auto started = startedNodes_.find(*producer);
            started != startedNodes_.end() && started->second->runCount != 0) {
            ZORQ_LOG("[Grph] {}({})  Other client(s) exist(s)  RunCnt: {}, data: {}, node: {}",
                     started->second->runCount, entry.name, *producer);
        }
        const auto active = activeNodes_.find(*producer);
        if (active == activeNodes_.end()) {
            continue;
        }
        // Lowered before disActivate(), which compares it with 0 to decide whether to clear the
        // node. For a node with outputs P and Q and a count of 2, P only drops its buffer, and Q
        // drops its own and makes the node inactive.
        --active->second->requireCount;
        ZORQ_LOG("[Grph] {}({})   Discard Node {}", *producer);
        active->second->disActivate(entry.name);
    }
    return 0;
}

int GraphMng::destroy() {
    TraceScope scope("GraphMng::", "destroy");
    // The maps go first because they point to the threads released below. Each reset() runs the
    // NodeThread destructor, which also ends a run still in progress. nodeCount_ and the manifests
    // stay as they are.
    activeNodes_.clear();
    startedNodes_.clear();
    for (std::int32_t i = 0; i < nodeCount_; ++i) {
        nodeThreads_[static_cast<std::size_t>(i)].reset();
    }
    return 0;
}

}  // namespace vaxo::zorq::middleware
