/*
 * Delivers small messages to threads by key: push appends to the key's queue and wakes the
 * waiters, and take blocks until its own key has a message, then returns the oldest. The post
 * functions feed one process-wide instance.
 */
#include "middleware/node_status/node_message_queue.hpp"

namespace vaxo::zorq::middleware {

void NodeMessageQueue::push(std::uint32_t key, std::int32_t kind, std::int32_t value) {
    {
        std::lock_guard lock(mutex_);
        queues_[key].push_back({kind, value});
    }
    // All node threads wait on one condition, each for its own key.
    changed_.notify_all();
}

NodeMessage NodeMessageQueue::take(std::uint32_t key) {
    std::unique_lock lock(mutex_);
    // The reference is held across the wait, while push may add other keys. The container must
    // keep element references stable, and entries must not be erased while a thread waits.
    std::deque<NodeMessage>& queue = queues_[key];
    changed_.wait(lock, [&] { return !queue.empty(); });
    const NodeMessage message = queue.front();
    queue.pop_front();
    return message;
}

NodeMessageQueue& nodeMessageQueue() {
    static NodeMessageQueue queue;
    return queue;
}

void postNodeMessage(std::uint32_t key, std::int32_t kind) {
    nodeMessageQueue().push(key, kind, 0);
}

void postNodeMessageValue(std::uint32_t key, std::int32_t kind, std::int32_t value) {
    nodeMessageQueue().push(key, kind, value);
}

}  // namespace vaxo::zorq::middleware
