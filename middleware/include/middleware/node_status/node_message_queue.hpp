#pragma once
// The process-wide notice queue of the node threads: one first-in-first-out queue per node
// thread, keyed by its operating-system thread id.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace vaxo::zorq::middleware {

enum NodeMessageKind : std::int32_t {
    kInputWritten = 0,
    kInputFailed = 1,
    kStop = 2,
    kReset = 3,
    kNodeHasData = 4,
    kNodeFailed = 5,
    kStopFromSession = 6,
};

struct NodeMessage {
    std::int32_t kind;
    std::int32_t value;
};

class NodeMessageQueue {
public:
    void push(std::uint32_t key, std::int32_t kind, std::int32_t value);
    // Waits until the key's queue holds a message and removes the first one.
    NodeMessage take(std::uint32_t key);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::uint32_t, std::deque<NodeMessage>> queues_;
};

NodeMessageQueue& nodeMessageQueue();
void postNodeMessage(std::uint32_t key, std::int32_t kind);
void postNodeMessageValue(std::uint32_t key, std::int32_t kind, std::int32_t value);

}  // namespace vaxo::zorq::middleware
