#pragma once
// The worker that owns one node of a graph: it maps the graph's node error ring, creates the
// node's output buffers, connects its inputs to their producers' buffers (each write there
// becomes a notice on the node notice queue) and runs the node in the server, on its own thread
// or, for a polled node whose steps never block, on the graph's pacer. The run loop itself is
// built on top of the accessors below.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "middleware/buffer/buff_mng.hpp"
#include "middleware/node_config/node_manifest.hpp"
#include "middleware/node_if.hpp"
#include "middleware/node_status/node_error_ring.hpp"

namespace vaxo::platform {
class NamedMutex;
}

namespace vaxo::zorq::middleware {

class NodePacer;
using xr_recognizer_node_if::NodeIF;

enum class NodeThreadState : std::int32_t {
    Inactive = 1,
    Active = 2,
    Started = 3,
    Running = 4,
    Stopping = 5,
};

// "<data name>:<product id>:<graph id>"
std::string bufferMappingName(const std::string& dataName, std::int32_t graphId);

class NodeThread {
public:
    NodeThread(BuffMng* bufferManager, std::string extraText, std::string libraryText,
               std::string nodeName, std::int32_t graphId);
    virtual ~NodeThread();
    NodeThread(const NodeThread&) = delete;
    NodeThread& operator=(const NodeThread&) = delete;

    int activate(const std::string& dataName, const std::string& location);
    void createBuffer(const std::string& dataName, const std::string& location);
    DataHandle* getOrCreateBuffer(const std::string& dataName, const std::string& location);
    void setInBuff(const std::string& inputDataName);
    int disActivate(const std::string& dataName);
    void clear();
    int stop();
    void waitThread();
    void changeState(NodeThreadState state);
    NodeThreadState getState();
    void reportError(const NodeResult& record);

    void receiveNodeDataCb(std::int32_t inputIndex);
    void receiveNodeDataCbNG(std::int32_t inputIndex);
    static void receiveNodeDataCbFromNode(NodeThread* thread);
    static void receiveNodeDataCbNGFromNode(NodeThread* thread);

    // Runs `body` on the node's own thread and returns once that thread has entered it (state
    // running, threadId set). `body` returns when the state is no longer running; stop() then
    // joins the thread.
    void runOwnThread(std::function<void(NodeThread&)> body);
    // Instead of an own thread: `step` runs on the graph's pacer, the first time at once and
    // then on the pace it returns, until stop() takes the node off the pacer.
    void runOnPacer(NodePacer& pacer, std::function<std::chrono::nanoseconds(NodeThread&)> step);

    NodeIF* node() const { return node_.get(); }
    const std::string& nodeName() const { return nodeName_; }
    std::int32_t graphId() const { return graphId_; }
    const NodeSetting& setting() const { return setting_; }
    std::uint32_t threadId() const { return threadId_; }

    std::int32_t inputCount() const { return inputCount_; }
    std::int32_t outputCount() const { return outputCount_; }
    const std::string& inputName(std::int32_t index) const { return inputs_.at(index).name; }
    DataHandle* inputHandle(std::int32_t index) const { return inputs_.at(index).handle; }
    // Room for every record a range read of the input can return (kMaxRangeRecords, or fewer
    // when the ring holds fewer slots), allocated on first use and reused by every read. Null
    // when the input has no buffer.
    std::uint8_t* inputScratch(std::int32_t index);
    std::uint64_t& lastInputStamp(std::int32_t index) { return inputs_.at(index).lastStamp; }
    const std::string& outputName(std::int32_t index) const { return outputs_.at(index).name; }
    Buffer* outputBuffer(std::int32_t index) const { return outputs_.at(index).buffer; }
    std::uint8_t* outputScratch(std::int32_t index) { return outputs_.at(index).scratch.data(); }

    std::int32_t requireCount = 0;
    std::int32_t runCount = 0;
    // The last lasting not-ready text this node put into the error ring since its start, so
    // that each new text is reported once per run.
    std::string lastReportedNotReady;

    bool resetRequested();
    void clearResetRequest();

    // A polled node waits out the rest of its cycle here, measured on the installed clock. A
    // setting that reached the node, or a stop, ends the wait at once, so a change is published
    // without waiting for the next cycle.
    void waitForNextCycle(std::uint64_t cycleEndNs);
    void wakeForNextCycle();

private:
    using InputCallback = std::function<void(NodeThread*, std::int32_t, std::uint64_t)>;
    struct Input {
        std::string name;
        DataHandle* handle = nullptr;
        std::pair<InputCallback, InputCallback> callbacks;  // data, failure
        std::vector<std::uint8_t> scratch;
        std::uint64_t lastStamp = 0;
    };
    struct Output {
        std::string name;
        Buffer* buffer = nullptr;
        std::vector<std::uint8_t> scratch;
    };

    void loadSettings();
    void mapErrorRing();
    // Ends the own thread (joined) or takes the node off its pacer.
    void endRun();

    std::unique_ptr<NodeIF> node_;
    std::string libraryText_;
    std::string extraText_;
    std::int32_t graphId_;
    BuffMng* bufferManager_;
    NodeSetting setting_;
    std::int32_t inputCount_ = 0;
    std::int32_t outputCount_ = 0;
    std::map<std::int32_t, Input> inputs_;
    std::map<std::int32_t, Output> outputs_;
    std::thread thread_;
    std::atomic<NodePacer*> pacer_{nullptr};
    std::atomic<std::uint32_t> threadId_{0};
    std::unique_ptr<NodeErrorRingView> errorRing_;
    NodeThreadState state_ = NodeThreadState::Inactive;
    std::mutex mutex_;
    std::condition_variable startedSignal_;
    std::condition_variable endedSignal_;
    std::string nodeName_;
    bool resetRequested_ = false;
    bool wakeRequested_ = false;
    std::condition_variable wakeSignal_;
    bool threadStarted_ = false;
    bool threadEnded_ = false;
};

}  // namespace vaxo::zorq::middleware
