/*
 * Implements a fixed-size ring of node results that lives in shared memory, and a view that gives
 * processes locked access to it. The static NodeErrorRing functions do the index arithmetic on
 * plain memory and take no lock, so they also work on a private copy. NodeErrorRingView maps the
 * ring by graph and client id, wraps each operation in a named mutex, and signals a named event
 * after a push. When the ring is full, a push discards the oldest record instead of failing.
 */
#include "middleware/node_status/node_error_ring.hpp"

#include <cstring>
#include <string>

#include "middleware/runtime/product_identity.hpp"
#include "platform/os/named_event.hpp"
#include "platform/os/named_mutex.hpp"
#include "platform/os/process.hpp"
#include "platform/os/shared_memory.hpp"

namespace vaxo::zorq::middleware {

namespace {

constexpr std::uint16_t kMask = NodeErrorRing::kPlaces - 1;
// Masking replaces a modulo only for a power of two: with 8 places the mask is 7 and position 7 +
// 1 wraps to 0. Another size would leave some places unreachable.
static_assert((NodeErrorRing::kPlaces & kMask) == 0, "positions are masked");

std::uint16_t next(std::uint16_t position) {
    return static_cast<std::uint16_t>((position + 1) & kMask);
}

}  // namespace

// Stands for "nothing here": peek and pop hand it out on an empty ring, and freed places are
// overwritten with it.
NodeResult NodeErrorRing::emptyRecord() {
    return NodeResult(xr_recognizer_node_if::NodeStatus::NotYet, 1, "empty");
}

void NodeErrorRing::init(NodeErrorRing& ring) {
    ring.readPos = ring.writePos = ring.lastWritten = 0;
    ring.padding[0] = ring.padding[1] = 0;
    const NodeResult empty = emptyRecord();
    for (NodeResult& record : ring.records) {
        record = empty;
    }
}

// The mask makes the difference right after a wrap: with 8 places, write 1 and read 6 give -5 & 7
// = 3. Equal positions mean empty, so the ring can hold at most kPlaces - 1 records.
std::uint16_t NodeErrorRing::count(const NodeErrorRing& ring) {
    return static_cast<std::uint16_t>((ring.writePos - ring.readPos) & kMask);
}

bool NodeErrorRing::isEmpty(const NodeErrorRing& ring) { return count(ring) == 0; }

void NodeErrorRing::peek(const NodeErrorRing& ring, NodeResult& record) {
    record = isEmpty(ring) ? emptyRecord() : ring.records[ring.readPos & kMask];
}

void NodeErrorRing::pop(NodeErrorRing& ring, NodeResult& record) {
    if (isEmpty(ring)) {
        record = emptyRecord();
        return;
    }
    // Positions are masked before they index the array, so a stray value in the shared memory
    // cannot reach outside records.
    const std::uint16_t read = ring.readPos & kMask;
    record = ring.records[read];
    ring.records[read] = emptyRecord();
    ring.readPos = next(read);
}

// Stores the record at the write position and then restores the rule that equal positions mean
// empty. With 8 places, read 0 and seven records held, the eighth push fills place 7 and moves
// write to 0. That equals read, so place 0, the oldest record, is cleared and read becomes 1,
// leaving seven records again.
void NodeErrorRing::push(NodeErrorRing& ring, const NodeResult& record) {
    const std::uint16_t write = ring.writePos & kMask;
    NodeResult& place = ring.records[write];
    place = record;
    // The text arrives from another process: it must end inside its field.
    place.message[NodeResult::kMessageCapacity - 1] = '\0';
    ring.lastWritten = write;
    ring.writePos = next(write);
    if (ring.writePos == (ring.readPos & kMask)) {
        ring.records[ring.writePos] = emptyRecord();
        ring.readPos = next(ring.writePos);
    }
}

std::string nodeErrorRingName(std::int32_t graphId, std::uint32_t clientProcessId) {
    return "node_err_msg:" + std::to_string(graphId) + ":" + std::to_string(clientProcessId);
}

std::string nodeErrorEventName(std::string_view productId, std::int32_t graphId) {
    return "node_err_event:" + std::string(productId) + ":" + std::to_string(graphId);
}

// Returns null unless both the memory and the mutex open. The mutex name carries no graph or
// client id, so all rings share one lock. The records are not reset here; init does that
// separately.
std::unique_ptr<NodeErrorRingView> NodeErrorRingView::open(std::int32_t graphId,
                                                           std::uint32_t clientProcessId) {
    auto memory = platform::SharedMemory::open(nodeErrorRingName(graphId, clientProcessId),
                                               sizeof(NodeErrorRing));
    auto mutex = platform::NamedMutex::open(kNodeErrorMutexName);
    if (!memory || !mutex) {
        return nullptr;
    }
    // The client the ring is named after owns the name, and its view removes it on destruction. A
    // view opened by another process leaves the name alone.
    const bool ownsName =
        clientProcessId == static_cast<std::uint32_t>(platform::currentProcessId());
    return std::unique_ptr<NodeErrorRingView>(
        new NodeErrorRingView(std::move(memory), std::move(mutex), graphId, ownsName));
}

// ring_ is taken from memory_, because the parameter has been moved from by then. memory_ must
// therefore stay declared ahead of ring_.
NodeErrorRingView::NodeErrorRingView(std::unique_ptr<platform::SharedMemory> memory,
                                     std::unique_ptr<platform::NamedMutex> mutex, std::int32_t graphId,
                                     bool ownsName)
    : memory_(std::move(memory)),
      mutex_(std::move(mutex)),
      ring_(static_cast<NodeErrorRing*>(memory_->data())),
      graphId_(graphId),
      ownsName_(ownsName) {}

NodeErrorRingView::~NodeErrorRingView() {
    if (ownsName_) {
        platform::SharedMemory::unlink(memory_->name());
    }
}

// Wipes the ring for every process that has it mapped, including records not yet read.
void NodeErrorRingView::init() {
    platform::NamedMutexLock lock(*mutex_);
    NodeErrorRing::init(*ring_);
}

// The lock is released before the event is set, so a woken watcher can take the mutex at once. If
// no such event exists, the record still stays in the ring.
void NodeErrorRingView::push(const NodeResult& record) {
    {
        platform::NamedMutexLock lock(*mutex_);
        NodeErrorRing::push(*ring_, record);
    }
    // Opened per push: pushes are rare, and the watcher may start or end between two of them.
    if (const auto changed = platform::NamedEvent::openExisting(nodeErrorEventName(viewcore::GetProductId(), graphId_))) {
        changed->set();
    }
}

NodeResult NodeErrorRingView::pop() {
    platform::NamedMutexLock lock(*mutex_);
    NodeResult record;
    NodeErrorRing::pop(*ring_, record);
    return record;
}

NodeResult NodeErrorRingView::peek() {
    platform::NamedMutexLock lock(*mutex_);
    NodeResult record;
    NodeErrorRing::peek(*ring_, record);
    return record;
}

std::uint16_t NodeErrorRingView::count() {
    platform::NamedMutexLock lock(*mutex_);
    return NodeErrorRing::count(*ring_);
}

// The whole ring is copied under one lock, so positions and records in the copy belong together.
// The caller can then drain it without holding up other processes.
NodeErrorRing NodeErrorRingView::snapshot() {
    platform::NamedMutexLock lock(*mutex_);
    NodeErrorRing copy;
    std::memcpy(&copy, ring_, sizeof copy);
    return copy;
}

}  // namespace vaxo::zorq::middleware
