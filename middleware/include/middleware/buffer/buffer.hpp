#pragma once
// One output of a node: a ring of fixed-size records with a sequence number and a time stamp
// each, in named shared memory ("Shared" and any other location) or on the heap ("Local").
// Only the producing process writes; every process reads. A reader never returns a record that
// a concurrent write changed while it was copied.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "middleware/buffer/buffer_layout.hpp"

namespace vaxo::platform {
class SharedMemory;
}

namespace vaxo::zorq::middleware {

class NodeThread;

// Called after each write with the registering context, the buffer id and the written
// record's sequence number + 1.
using BufferWriteCallback =
    std::function<void(NodeThread* context, std::int32_t bufferId, std::uint64_t sequence)>;

inline constexpr std::size_t kMaxWriteCallbacks = 8;
inline constexpr std::int32_t kMaxRangeRecords = 512;
inline constexpr std::uint64_t kNewestTime = ~std::uint64_t{0};
inline constexpr int kTimeOutsideBuffer = -2;
// A reader retries a copy that a write overtook; a writer that laps the ring this often
// during one copy is not a writer any reader can follow.
inline constexpr int kMaxReadAttempts = 1 << 16;

class Buffer {
public:
    explicit Buffer(std::string mappingName);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Builds the block. A shared block that exists already is joined as it is, never
    // emptied; its header must describe the same element size and slot count.
    int create(std::int32_t bufferId, std::int32_t elementSize, std::int32_t slotCount,
               const std::string& location);
    int destroy();

    // Copies one record (elementSize bytes). t = kNewestTime: the newest record; t = 0: slot 0;
    // otherwise the newest record not later than t (only in the writing process).
    int readDataByTime(std::uint8_t* destination, std::uint64_t time,
                       std::uint64_t* actualTime) const;
    // The newest record and the monotonic time its writer stamped on it, taken in the same
    // copy: the frame path's read, in every process. 0, or -1 when there is no fresh record.
    int readNewest(std::uint8_t* destination, std::uint64_t* writtenAt) const;
    int searchRequiredTime(std::uint64_t time, std::uint64_t* actualTime) const;
    int setWriteCallback(NodeThread* context, BufferWriteCallback callback);
    int dataExists() const;

    // Writer side.
    // Called by a writer before its node starts: a ring left by a writer that has ended is
    // emptied, so that none of its records reaches a reader that joined it while it still
    // lived. A ring this process wrote, or one whose writer still runs, is kept.
    void takeOverFromEndedWriter();
    int writeData(const std::uint8_t* record);
    // Records from the first slot newer than `from` (or stamped `from`) to the newest not
    // later than `to`, oldest first; `destination` holds kMaxRangeRecords records.
    int readDataByRange(std::uint8_t* destination, std::int32_t& count, std::uint64_t from,
                        std::uint64_t to, std::uint64_t& first, std::uint64_t& last) const;
    void exeCallback();

    bool hasBlock() const { return base_ != nullptr; }
    std::int32_t elementSize() const { return elementSize_; }
    std::int32_t slotCount() const { return slotCount_; }
    std::int32_t bufferId() const { return bufferId_; }
    const std::string& mappingName() const { return mappingName_; }
    const BufferHeader* header() const { return header_; }
    bool isHeapBlock() const { return heapBlock_ != nullptr; }

private:
    int createSharedMemory(std::size_t size);
    void releaseSharedMemory();
    SlotHead& headOf(std::int32_t slot) const {
        return *reinterpret_cast<SlotHead*>(slots_ + static_cast<std::size_t>(slot) * slotStride_);
    }
    std::uint8_t* recordOf(std::int32_t slot) const {
        return slots_ + static_cast<std::size_t>(slot) * slotStride_ + sizeof(SlotHead);
    }
    std::uint64_t stampOf(std::int32_t slot) const;
    std::uint64_t sequenceOf(std::int32_t slot) const;
    int newestSlot() const {
        std::int32_t writeIndex = std::atomic_ref(header_->writeIndex).load(std::memory_order_acquire);
        // The index comes from shared memory: keep it inside the ring.
        if (writeIndex <= 0 || writeIndex > slotCount_) {
            writeIndex = slotCount_;
        }
        return writeIndex - 1;
    }
    void markStaleWhenWriterEnded();
    bool stillStale() const;
    // Copies `slot` and returns its sequence number, or kSlotBeingWritten when a write
    // touched the slot during the copy.
    std::uint64_t copySlot(std::int32_t slot, std::uint8_t* destination) const;
    // The slot of time 0 or of a specific time, found by the time search.
    int readSearched(std::uint8_t* destination, std::uint64_t time, std::uint64_t* actualTime) const;

    std::string mappingName_;
    std::unique_ptr<platform::SharedMemory> mapping_;
    std::unique_ptr<std::uint64_t[]> heapBlock_;  // a cache line longer than the block, to align it
    std::uint8_t* base_ = nullptr;
    std::size_t blockSize_ = 0;
    BufferHeader* header_ = nullptr;
    std::uint8_t* slots_ = nullptr;
    std::size_t slotStride_ = 0;
    // Kept locally so that no value read back from another process sizes a copy.
    std::int32_t elementSize_ = 0;
    std::int32_t slotCount_ = 0;
    std::int32_t bufferId_ = 0;
    bool wroteHere_ = false;
    // Joined from a writer that has ended: no data until the ring moves on from what it left.
    mutable std::atomic<bool> stale_{false};
    std::int32_t staleWriter_ = 0;
    std::int32_t staleWriteIndex_ = 0;
    std::uint64_t staleSequence_ = 0;

    std::uint64_t nextSequence_ = 0;
    std::atomic<std::uint64_t> newestTime_{0};
    std::atomic<std::int32_t> newestIndex_{0};
    std::atomic<std::uint64_t> oldestTime_{0x7fffffffffffffffULL};

    struct WriteCallbackEntry {
        NodeThread* context = nullptr;
        BufferWriteCallback callback;
    };
    std::array<WriteCallbackEntry, kMaxWriteCallbacks> callbacks_;
    std::atomic<std::size_t> callbackCount_{0};

    mutable std::mutex mutex_;
};

// Inline: the frame path reads the newest pose many times a frame, and a bare seqlock read is
// only a few loads and one copy. Each step that a bare ring skips guards something: the
// stale-writer check, the torn-copy retry, and the newest-index re-check that keeps a reader
// from going back in time after a lapped slot.
inline int Buffer::readNewest(std::uint8_t* destination, std::uint64_t* writtenAt) const {
    if (header_ == nullptr || std::atomic_ref(header_->hasData).load(std::memory_order_acquire) != 1 ||
        (stale_.load(std::memory_order_acquire) && stillStale())) {
        return -1;
    }
    for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
        const int slot = newestSlot();
        SlotHead& head = headOf(slot);
        const std::uint64_t before = std::atomic_ref(head.sequence).load(std::memory_order_acquire);
        if (before == kSlotBeingWritten) {
            continue;
        }
        const std::uint64_t stamp = std::atomic_ref(head.stamp).load(std::memory_order_relaxed);
        std::memcpy(destination, recordOf(slot), static_cast<std::size_t>(elementSize_));
        std::atomic_thread_fence(std::memory_order_acquire);
        if (std::atomic_ref(head.sequence).load(std::memory_order_relaxed) != before || newestSlot() != slot) {
            continue;
        }
        // A new writer emptied the ring during the copy.
        if (std::atomic_ref(header_->hasData).load(std::memory_order_relaxed) != 1) {
            return -1;
        }
        if (writtenAt != nullptr) {
            *writtenAt = stamp;
        }
        return 0;
    }
    return -1;
}

}  // namespace vaxo::zorq::middleware
