/*
 * Wraps one node with its buffers, its input callbacks and the thread or pacer that runs it.
 * activate() and setInBuff() prepare the data, then runOwnThread() or runOnPacer() starts the
 * work, stop() ends it and disActivate() releases the buffers. Input and node callbacks do no work
 * themselves but post messages to the node's thread. mutex_ guards the state and the flags behind
 * the condition variables. The node may be null if its name has no creator, and the methods that
 * call it check for that.
 */
#include "middleware/graph/node_thread.hpp"

#include <algorithm>

#include "middleware/graph/node_factory.hpp"
#include "middleware/graph/node_pacer.hpp"
#include "middleware/logging/log_line.hpp"
#include "middleware/node_config/node_config_creator.hpp"
#include "middleware/node_status/node_message_queue.hpp"
#include "middleware/records/record_table.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "platform/os/clock.hpp"
#include "platform/os/process.hpp"

namespace vaxo::zorq::middleware {

using chrome_tracing_profiler::TraceScope;
using xr_recognizer_node_if::NodeStatus;

// Data "Pose" with product id "P1" and graph 3 gives "Pose:P1:3". Creating, finding, listening to
// and destroying a buffer go through this one function, so they agree on the name.
std::string bufferMappingName(const std::string& dataName, std::int32_t graphId) {
    return dataName + ":" + viewcore::GetProductId() + ":" + std::to_string(graphId);
}

NodeThread::NodeThread(BuffMng* bufferManager, std::string extraText, std::string libraryText,
                       std::string nodeName, std::int32_t graphId)
    : libraryText_(std::move(libraryText)),
      extraText_(std::move(extraText)),
      graphId_(graphId),
      bufferManager_(bufferManager),
      nodeName_(std::move(nodeName)) {
    TraceScope scope("NodeThread::", "NodeThread");
    loadSettings();
    // Uses the member because the parameter of nearly the same name has been moved from. The
    // result may be null, which is accepted here.
    node_ = NodeFactory::createXrNode(nodeName_, graphId_);
}

NodeThread::~NodeThread() {
    TraceScope scope("NodeThread::", "~NodeThread");
    // The graph stops every started thread first; a node still running is stopped here so
    // that no own thread or paced step outlives its owner.
    if (thread_.joinable() || pacer_.load() != nullptr) {
        // Leaving Running is what makes a waitForNextCycle() loop give up once endRun() wakes it.
        changeState(NodeThreadState::Stopping);
        endRun();
    }
    // Released only after the run has ended, so no step can still be using the node.
    node_.reset();
}

void NodeThread::loadSettings() {
    TraceScope scope("NodeThread::", "loadSettings");
    NodeConfigCreator creator;
    // Num later becomes the slot count of each buffer, and UseExternalModule decides whether
    // activate() registers callbacks with the node.
    creator.getSetting(nodeName_, setting_);
    ZORQ_LOG("[Node] {}({}) Setting file Loaded num: {}, use external module{} for {}",
             setting_.Num, setting_.UseExternalModule, nodeName_);
}

// A ring that cannot be opened does not stop the activation; reportError() then drops its records.
void NodeThread::mapErrorRing() {
    errorRing_ = NodeErrorRingView::open(graphId_, viewcore::GetCallerProcessId());
    if (errorRing_) {
        errorRing_->init();
    } else {
        ZORQ_LOG("### ERR ### [Node] {}({}) Could not map the node error ring of {}", nodeName_);
    }
}

int NodeThread::activate(const std::string& dataName, const std::string& location) {
    TraceScope scope("NodeThread::", "activate");
    ZORQ_LOG("[Node] {}({}) {}", nodeName_);
    mapErrorRing();
    createBuffer(dataName, location);
    changeState(NodeThreadState::Active);
    // The node gets a plain pointer to this object and hands it back through the two callbacks,
    // which find their thread that way.
    if (setting_.UseExternalModule && node_) {
        node_->setNodeDataCb(this, &NodeThread::receiveNodeDataCbFromNode);
        node_->setNodeDataCbNG(this, &NodeThread::receiveNodeDataCbNGFromNode);
    }
    return 0;
}

void NodeThread::createBuffer(const std::string& dataName, const std::string& location) {
    TraceScope scope("NodeThread::", "createBuffer");
    std::int32_t size = 0;
    if (node_) {
        node_->getOutputDataSize(dataName.c_str(), &size);
    } else {
        // A node this build does not know still gets buffers of the right shape, so that
        // both processes agree on the block.
        size = records::recordSize(dataName);
    }
    // A negative size would turn into a huge number when cast to std::size_t for the vector below,
    // so -1 becomes 0.
    size = std::max(size, 0);
    Buffer* buffer = bufferManager_->createBuffer(size, setting_.Num,
                                                  bufferMappingName(dataName, graphId_), location);
    // Outputs are numbered from 0 in the order in which their buffers are created, and each keeps
    // its own block of one record's size.
    outputs_[outputCount_] = Output{dataName, buffer,
                                    std::vector<std::uint8_t>(static_cast<std::size_t>(size))};
    ++outputCount_;
}

// Looks the buffer up by its full name first, so repeated calls neither create a second one nor
// add another output entry.
DataHandle* NodeThread::getOrCreateBuffer(const std::string& dataName,
                                          const std::string& location) {
    TraceScope scope("NodeThread::", "getOrCreateBuffer");
    const std::string mappingName = bufferMappingName(dataName, graphId_);
    if (DataHandle* handle = bufferManager_->getDataHandle(mappingName)) {
        return handle;
    }
    createBuffer(dataName, location);
    return bufferManager_->getDataHandle(mappingName);
}

void NodeThread::setInBuff(const std::string& inputDataName) {
    TraceScope scope("NodeThread::", "setInBuff");
    // Copied into both callbacks, so each keeps the number of its own input after inputCount_
    // moves on. That number is all a message carries about the input.
    const std::int32_t index = inputCount_;
    Input input;
    input.name = inputDataName;
    input.callbacks.first = [this, index](NodeThread*, std::int32_t, std::uint64_t) {
        receiveNodeDataCb(index);
    };
    input.callbacks.second = [this, index](NodeThread*, std::int32_t, std::uint64_t) {
        receiveNodeDataCbNG(index);
    };
    input.handle = bufferManager_->setWriteCallback(bufferMappingName(inputDataName, graphId_),
                                                    this, input.callbacks.first);
    inputs_[index] = std::move(input);
    ++inputCount_;
}

// Null while the input has no buffer. Otherwise the memory belongs to the input and stays valid
// until clear(). An unknown index throws from at().
std::uint8_t* NodeThread::inputScratch(std::int32_t index) {
    Input& input = inputs_.at(index);
    const Buffer* buffer = input.handle != nullptr ? input.handle->buffer() : nullptr;
    if (buffer == nullptr) {
        return nullptr;
    }
    if (input.scratch.empty()) {
        const std::size_t records =
            static_cast<std::size_t>(std::min(kMaxRangeRecords, buffer->slotCount()));
        // Sized once, on first use: 4 slots of 64 bytes give 256 bytes, provided kMaxRangeRecords
        // is at least 4. At least one byte is kept because a record size of 0 would leave the
        // vector empty, and data() could then be null, which means no buffer to the caller.
        input.scratch.resize(std::max<std::size_t>(
            1, records * static_cast<std::size_t>(buffer->elementSize())));
    }
    return input.scratch.data();
}

int NodeThread::disActivate(const std::string& dataName) {
    TraceScope scope("NodeThread::", "disActivate");
    ZORQ_LOG("[Node] {}({}) {}", nodeName_);
    bufferManager_->destroyBuffer(bufferMappingName(dataName, graphId_));
    // The caller lowers requireCount first. Until it reaches 0, only the named buffer is given up
    // and the other inputs and outputs stay.
    if (requireCount == 0) {
        clear();
        changeState(NodeThreadState::Inactive);
    }
    return 0;
}

// Frees the scratch memory too, so pointers from inputScratch() end here. With the counts back at
// 0, the next activation numbers its inputs and outputs from the start.
void NodeThread::clear() {
    TraceScope scope("NodeThread::", "clear");
    ZORQ_LOG("[Node] {}({}) {}", nodeName_);
    inputs_.clear();
    outputs_.clear();
    inputCount_ = 0;
    outputCount_ = 0;
}

// Fails with -1 only if there is no node. An error from onStop() is logged and reported, yet the
// result is still 0.
int NodeThread::stop() {
    TraceScope scope("NodeThread::", "stop");
    ZORQ_LOG("[Node] {}({}) {}", nodeName_);
    if (!node_) {
        ZORQ_LOG("### ERR ### [Node] {}({}) Failed to stop the {}.", nodeName_);
        return -1;
    }
    changeState(NodeThreadState::Stopping);
    endRun();
    // Called after endRun() has waited, so onStop() does not overlap with the node's own cycle.
    const NodeResult result = node_->onStop();
    if (result.status == NodeStatus::Error) {
        ZORQ_LOG("### ERR ### [Node] {}({}) Failed to stop the {}.", nodeName_);
        reportError(result);
    }
    // Back to Active rather than Inactive, because the buffers remain until disActivate().
    changeState(NodeThreadState::Active);
    return 0;
}

// Must not be called from the node's own step or thread, since it waits for exactly that to
// finish. Taking the pacer out with exchange() means that it is removed once, however often this
// runs.
void NodeThread::endRun() {
    if (NodePacer* pacer = pacer_.exchange(nullptr)) {
        pacer->remove(this);
        return;
    }
    // The message reaches a body that reads its queue, and the wake-up one that sleeps in
    // waitForNextCycle(). Both are sent because the body may be in either place.
    postNodeMessage(threadId_, kStop);
    wakeForNextCycle();
    waitThread();
}

void NodeThread::waitThread() {
    TraceScope scope("NodeThread::", "waitThread");
    if (!thread_.joinable()) {
        return;
    }
    {
        std::unique_lock lock(mutex_);
        // The flag is checked under the lock, so a thread that ended before this call is noticed
        // as well.
        endedSignal_.wait(lock, [&] { return threadEnded_; });
    }
    ZORQ_LOG("[Node] {}({}) {} waitThread exit.", nodeName_);
    thread_.join();
}

// Returns only once the new thread has stored its id and set the state to Running. A stop() that
// follows can therefore post to the right thread, and its Stopping is not overwritten by a late
// Running.
void NodeThread::runOwnThread(std::function<void(NodeThread&)> body) {
    TraceScope scope("NodeThread::", "createThread");
    {
        std::lock_guard lock(mutex_);
        // Reset before the thread exists; flags left from an earlier run would end the waits too
        // soon.
        threadStarted_ = false;
        threadEnded_ = false;
    }
    // An earlier thread must have been joined by now, because assigning to a std::thread that is
    // still joinable terminates the program.
    thread_ = std::thread([this, body = std::move(body)] {
        threadId_ = static_cast<std::uint32_t>(platform::currentThreadId());
        changeState(NodeThreadState::Running);
        {
            std::lock_guard lock(mutex_);
            threadStarted_ = true;
        }
        startedSignal_.notify_all();
        body(*this);
        {
            std::lock_guard lock(mutex_);
            threadEnded_ = true;
        }
        endedSignal_.notify_all();
    });
    std::unique_lock lock(mutex_);
    startedSignal_.wait(lock, [&] { return threadStarted_; });
}

void NodeThread::runOnPacer(NodePacer& pacer, std::function<std::chrono::nanoseconds(NodeThread&)> step) {
    // State and pacer_ are set before add(), since the first step can run at once on the pacer's
    // thread. The time a step returns is the pace until the next one.
    changeState(NodeThreadState::Running);
    pacer_ = &pacer;
    pacer.add(this, [this, step = std::move(step)] { return step(*this); });
}

// Wakes nobody: a thread asleep in waitForNextCycle() sees the new state only after
// wakeForNextCycle() or when its time is up.
void NodeThread::changeState(NodeThreadState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

NodeThreadState NodeThread::getState() {
    std::lock_guard lock(mutex_);
    return state_;
}

// Reading leaves the request set until clearResetRequest() is called.
bool NodeThread::resetRequested() {
    std::lock_guard lock(mutex_);
    return resetRequested_;
}

void NodeThread::clearResetRequest() {
    std::lock_guard lock(mutex_);
    resetRequested_ = false;
}

void NodeThread::waitForNextCycle(std::uint64_t cycleEndNs) {
    const platform::Clock& clock = platform::clock();
    std::unique_lock lock(mutex_);
    // Ends on a wake, on a state other than Running or when the time is reached. With now at 1000
    // and the end at 5000 it sleeps for up to 4000 ns; if it wakes at 3000 without a request, it
    // sleeps for 2000 more. Testing now < cycleEndNs first keeps the unsigned subtraction from
    // wrapping.
    for (std::uint64_t now = clock.nowNs(); !wakeRequested_ && state_ == NodeThreadState::Running && now < cycleEndNs;
         now = clock.nowNs()) {
        wakeSignal_.wait_for(lock, std::chrono::nanoseconds(cycleEndNs - now));
    }
    // One request ends one wait. A request made before the wait began counts too and ends it at
    // once.
    wakeRequested_ = false;
}

void NodeThread::wakeForNextCycle() {
    // On a pacer this asks for an extra step; otherwise the flag is set under the lock, so a
    // thread just about to sleep does not miss it.
    if (NodePacer* pacer = pacer_.load()) {
        pacer->wake(this);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        wakeRequested_ = true;
    }
    wakeSignal_.notify_all();
}

void NodeThread::reportError(const NodeResult& record) {
    TraceScope scope("NodeThread::", "reportError");
    if (errorRing_) {
        errorRing_->push(record);
    }
}

// Only passes the input's number on, so the writer that triggers it does not wait for the node to
// handle the data.
void NodeThread::receiveNodeDataCb(std::int32_t inputIndex) {
    postNodeMessageValue(threadId_, kInputWritten, inputIndex);
}

void NodeThread::receiveNodeDataCbNG(std::int32_t inputIndex) {
    postNodeMessageValue(threadId_, kInputFailed, inputIndex);
}

// The thread argument is the pointer that activate() gave to the node.
void NodeThread::receiveNodeDataCbFromNode(NodeThread* thread) {
    postNodeMessage(thread->threadId_, kNodeHasData);
}

void NodeThread::receiveNodeDataCbNGFromNode(NodeThread* thread) {
    postNodeMessage(thread->threadId_, kNodeFailed);
}

}  // namespace vaxo::zorq::middleware
