#pragma once
// One output of a node: a ring of fixed-size records with a sequence number and a time stamp
// each, in named shared memory ("Shared" and any other location) or on the heap ("Local").
// Only the producing process writes; every process reads. A reader never returns a record that
// a concurrent write changed while it was copied.
#include <array>
#include <atomic>
#include <cstdint>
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
    int searchRequiredTime(std::uint64_t time, std::uint64_t* actualTime) const;
    int setWriteCallback(NodeThread* context, BufferWriteCallback callback);
    int dataExists() const;

    // Writer side.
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
    int newestSlot() const;
    void markStaleWhenWriterEnded();
    bool stillStale() const;
    // Copies `slot` and returns its sequence number, or kSlotBeingWritten when a write
    // touched the slot during the copy.
    std::uint64_t copySlot(std::int32_t slot, std::uint8_t* destination) const;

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

}  // namespace vaxo::zorq::middleware
