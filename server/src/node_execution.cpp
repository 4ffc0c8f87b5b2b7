#include "server/node_execution.hpp"

#include <cmath>
#include <string>

#include "middleware/buffer/buffer.hpp"
#include "middleware/buffer/data_handle.hpp"
#include "middleware/graph/node_pacer.hpp"
#include "middleware/logging/log_line.hpp"
#include "middleware/node_status/node_message_queue.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "platform/os/clock.hpp"

namespace vaxo::zorq::middleware {
namespace {

using chrome_tracing_profiler::TraceScope;
using xr_recognizer_node_if::NodeStatus;

NodeResult success() { return NodeResult(NodeStatus::Success, 0, "[viewcore] Success"); }
NodeResult notYet(std::string_view text) { return NodeResult(NodeStatus::NotYet, 1, "[viewcore] " + std::string(text)); }
NodeResult error(std::string_view text) { return NodeResult(NodeStatus::Error, -1, "[viewcore] " + std::string(text)); }

// A node that cannot produce for a lasting reason (a tracker without its data files) answers
// not-ready with an error code: the clients see it in the ring, once per new text, and unlike
// an error it does not end the graph for every client.
void reportLastingNotReady(NodeThread& thread, const NodeResult& r) {
    if (r.status != NodeStatus::NotYet || r.code != -1 || thread.lastReportedNotReady == r.message) return;
    thread.lastReportedNotReady = r.message;
    thread.reportError(r);
}

bool isRunning(NodeThread& thread) { return thread.getState() == NodeThreadState::Running; }

void runOnNotices(NodeThread& thread) {
    const bool readsInput = thread.inputCount() > 0 && thread.inputHandle(0) != nullptr;
    // A producer that writes only on change may have written its record before this thread ran,
    // and will not write again: what the input holds already is handed over at once.
    if (readsInput && thread.inputHandle(0)->dataExists() == 0) {
        exeNodeProcess(thread, true, 0);
    }
    while (isRunning(thread)) {
        const NodeMessage m = nodeMessageQueue().take(thread.threadId());
        switch (m.kind) {
            case kInputWritten:
                exeNodeProcess(thread, readsInput, m.value);
                break;
            case kStop:
            case kStopFromSession:
                ZORQ_LOG("[Node] {}({}) {} received a stop message.", thread.nodeName());
                break;
            case kReset:
                exeReset(thread);
                break;
            case kNodeHasData:
                exeNodeProcess(thread, false, 0);
                break;
            default:
                break;
        }
    }
}

// One polled step; returns how long it took.
std::chrono::nanoseconds timedPoll(NodeThread& thread) {
    const platform::Clock& clock = platform::clock();
    const std::uint64_t start = clock.nowNs();
    exeNodeProcess(thread, false, 0);
    if (thread.resetRequested()) {
        exeReset(thread);
    }
    return std::chrono::nanoseconds(clock.nowNs() - start);
}

// One polled step; returns the pause before the next one.
std::chrono::nanoseconds pollOnce(NodeThread& thread) {
    return pollingPause(thread.setting().PollingCycle, timedPoll(thread));
}

// One step on the graph's pacer; returns its pace, the time from this step's start to the
// next one's: the cycle in whole milliseconds, or the step's own whole milliseconds when it
// took longer (the next step then follows at once). A node that publishes on change only waits
// for the next setting instead.
std::chrono::nanoseconds pacedStep(NodeThread& thread) {
    const std::chrono::nanoseconds elapsed = timedPoll(thread);
    if (thread.node()->publishesOnChangeOnly()) {
        return NodePacer::kUntilWoken;
    }
    return std::chrono::floor<std::chrono::milliseconds>(elapsed) + pollingPause(thread.setting().PollingCycle, elapsed);
}

void runPolled(NodeThread& thread) {
    while (isRunning(thread)) {
        const std::chrono::nanoseconds pause = pollOnce(thread);
        if (pause.count() > 0) {
            thread.waitForNextCycle(platform::clock().nowNs() + static_cast<std::uint64_t>(pause.count()));
        }
    }
}

bool isNoticeDriven(NodeThread& thread) {
    return (thread.inputCount() > 0 && thread.inputHandle(0) != nullptr) || thread.setting().UseExternalModule;
}

}  // namespace

std::chrono::milliseconds pollingPause(float pollingCycleMs, std::chrono::nanoseconds elapsed) {
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (static_cast<double>(elapsedMs) >= std::floor(static_cast<double>(pollingCycleMs))) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds(
        static_cast<long long>(std::floor(static_cast<double>(pollingCycleMs) - static_cast<double>(elapsedMs))));
}

int startDataOutput(GraphMng& graph) {
    TraceScope scope("GraphMng::", "startDataOutput");
    std::lock_guard lock(graph.graphLock());
    for (const DataEntry& entry : graph.dataEntries()) {
        NodeThread* thread = entry.producerIndex >= 0 ? graph.nodeThread(static_cast<std::size_t>(entry.producerIndex))
                                                      : nullptr;
        const std::string* producer = graph.producerOf(entry.name);
        if (thread == nullptr || producer == nullptr) {
            ZORQ_LOG("[Grph] {}({}) Target Output Data NOT found!! The corresponding node not created: {}", entry.name);
            return -1;
        }
        auto& started = graph.startedNodes();
        if (started.find(*producer) == started.end()) {
            ZORQ_LOG("[Grph] {}({})   run for {}", entry.name);
            if (startNodeThread(*thread, graph.pacer()) == -1) {
                return -1;
            }
            started[*producer] = thread;
        } else {
            ZORQ_LOG("[Grph] {}({})  node for {} has already started", entry.name);
        }
        ++thread->runCount;
    }
    return 0;
}

int startNodeThread(NodeThread& thread, NodePacer& pacer) {
    TraceScope scope("NodeThread::", "start");
    ZORQ_LOG("[Node] {}({}) {}", thread.nodeName());
    if (thread.node() == nullptr) {
        ZORQ_LOG("### ERR ### [Node] {}({}) Failed to load the {}.", thread.nodeName());
        return -1;
    }
    for (std::int32_t i = 0; i < thread.outputCount(); ++i) {
        if (Buffer* buffer = thread.outputBuffer(i); buffer != nullptr) {
            buffer->takeOverFromEndedWriter();
        }
    }
    const NodeResult started = thread.node()->onStart();
    if (started.status == NodeStatus::Error) {
        ZORQ_LOG("### ERR ### [Node] {}({}) Failed to start the {}.", thread.nodeName());
        thread.reportError(started);
        return -1;
    }
    thread.changeState(NodeThreadState::Started);
    thread.lastReportedNotReady.clear();  // a client of this run may not have seen it
    ZORQ_LOG("[Node] {}({}) {}", thread.nodeName());
    if (!isNoticeDriven(thread) && thread.node()->stepsWithoutBlocking()) {
        // One wake-up of the graph's pacer serves all such nodes, where each own thread would
        // wake by itself every cycle.
        thread.runOnPacer(pacer, pacedStep);
    } else {
        thread.runOwnThread(exeProcThread);
    }
    return 0;
}

void exeProcThread(NodeThread& thread) {
    TraceScope scope("NodeThread::", "exeProcThread");
    ZORQ_LOG("[Node] {}({}) {}", thread.nodeName());
    if (isNoticeDriven(thread)) {
        runOnNotices(thread);
    } else {
        runPolled(thread);
    }
}

NodeResult exeNodeProcess(NodeThread& thread, bool readInput, std::int32_t inputIndex) {
    TraceScope scope("NodeThread::", "exeNodeProcess");
    if (readInput) {
        const NodeResult r = readInputBuffer(thread, inputIndex);
        if (r.status != NodeStatus::Success) {
            return r;
        }
    }
    for (std::int32_t i = 0; i < thread.outputCount(); ++i) {
        bool updated = false;
        std::uint8_t* scratch = thread.outputScratch(i);
        const NodeResult r = thread.node()->onOutputData(thread.outputName(i).c_str(), scratch, &updated);
        if (r.status == NodeStatus::Error) {
            thread.reportError(r);
            return r;
        }
        reportLastingNotReady(thread, r);
        Buffer* buffer = thread.outputBuffer(i);
        if (updated && scratch != nullptr && buffer != nullptr) {
            buffer->writeData(scratch);
        }
    }
    return success();
}

NodeResult readInputBuffer(NodeThread& thread, std::int32_t i) {
    TraceScope scope("NodeThread::", "readInputBuffer");
    if (i < 0 || i >= thread.inputCount()) {
        return error("Invalid input id.");
    }
    DataHandle* handle = thread.inputHandle(i);
    std::uint8_t* scratch = thread.inputScratch(i);
    if (handle == nullptr || scratch == nullptr) {
        return notYet("Ring Buffer read error.");
    }
    std::uint64_t& lastStamp = thread.lastInputStamp(i);
    std::int32_t count = 1;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (handle->readDataByRange(scratch, count, lastStamp, kNewestTime, first, last) != 0) {
        if (last == 0) {
            ZORQ_LOG("### ERR ### [Node] {}({}) [{}] Ring Buffer read error", thread.nodeName());
            return notYet("Ring Buffer read error.");
        }
        if (first != 0) {
            ZORQ_LOG("### ERR ### [Node] {}({}) [{}] Ring Buffer read error. data={}, prev_hw_ts={}, act_last={}",
                     thread.nodeName(), thread.inputName(i), lastStamp, last);
        }
        const bool firstRead = lastStamp == 0;
        lastStamp = last;
        // The first read takes the newest record of the ring: from a producer that writes only on
        // change, no newer one may ever come.
        count = 1;
        if (!firstRead || handle->readDataByRange(scratch, count, last, kNewestTime, first, last) != 0) {
            return notYet("Ring Buffer read error.");
        }
        lastStamp = last;
        thread.node()->onInputDataUpdated(thread.inputName(i).c_str(), scratch, count);
        return success();
    }
    if (last <= lastStamp) {
        ZORQ_LOG("### ERR ### [Node] {}({}) [{}] Read data error (last <= prev_hw_ts): act_last= {}, prev_hw_ts= {}",
                 thread.nodeName(), last, lastStamp);
        return notYet("Read data error (last <= prev_hw_ts).");
    }
    lastStamp = last;
    thread.node()->onInputDataUpdated(thread.inputName(i).c_str(), scratch, count);
    return success();
}

NodeResult exeReset(NodeThread& thread) {
    TraceScope scope("NodeThread::", "exeReset");
    const NodeResult r = thread.node()->onReset();
    if (r.status == NodeStatus::Error) {
        ZORQ_LOG("### ERR ### [Node] {}({}) Failed to reset the {}.", thread.nodeName());
        thread.reportError(r);
    }
    thread.clearResetRequest();
    return r;
}

// A failing query is the asking client's failure only: it is logged and reported back, but
// not pushed into the error ring, where it would end the graph for every client.
int nodeSetDataWithQuery(NodeThread& thread, const std::string& key, const void* value, std::size_t size) {
    TraceScope scope("NodeThread::", "setDataWithQuery");
    if (thread.node() == nullptr) {
        ZORQ_LOG("### ERR ### [Node] {}({}) Failed to load the {}.", thread.nodeName());
        return -1;
    }
    if (!thread.node()->DoesSupportSetQueryData(key.c_str())) {
        return 0;
    }
    if (thread.node()->SetDataWithQuery(key.c_str(), value, size).status == NodeStatus::Error) {
        ZORQ_LOG("### ERR ### [Node] {}({}) Failed to set data[{}].", key);
        return -1;
    }
    thread.wakeForNextCycle();  // a polled node publishes what the setting changed at once
    return 0;
}

int nodeGetDataWithQuery(NodeThread& thread, const std::string& key, void* destination, std::size_t size) {
    TraceScope scope("NodeThread::", "getDataWithQuery");
    if (thread.node() == nullptr) {
        ZORQ_LOG("### ERR ### [Node] {}({}) Failed to load the {}.", thread.nodeName());
        return -1;
    }
    if (!thread.node()->DoesSupportGetQueryData(key.c_str())) {
        return 0;
    }
    if (thread.node()->GetDataWithQuery(key.c_str(), destination, size).status == NodeStatus::Error) {
        ZORQ_LOG("### ERR ### [Node] {}({}) Failed to get data[{}].", key);
        return -1;
    }
    return 0;
}

int setDataWithQuery(GraphMng& graph, const std::string& key, const void* value, std::size_t size) {
    TraceScope scope("GraphMng::", "setDataWithQuery");
    int result = 0;
    for (std::int8_t n = 0; n < graph.nodeCount(); ++n) {
        if (NodeThread* thread = graph.nodeThread(static_cast<std::size_t>(n));
            thread != nullptr && nodeSetDataWithQuery(*thread, key, value, size) == -1) {
            result = -1;
        }
    }
    return result;
}

int getDataWithQuery(GraphMng& graph, const std::string& key, void* destination, std::size_t size) {
    TraceScope scope("GraphMng::", "getDataWithQuery");
    int result = 0;
    for (std::int8_t n = 0; n < graph.nodeCount(); ++n) {
        if (NodeThread* thread = graph.nodeThread(static_cast<std::size_t>(n));
            thread != nullptr && nodeGetDataWithQuery(*thread, key, destination, size) == -1) {
            result = -1;
        }
    }
    return result;
}

}  // namespace vaxo::zorq::middleware
