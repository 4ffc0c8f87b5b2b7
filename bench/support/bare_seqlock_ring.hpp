/*
 * Passes head poses from one writer to any number of readers through a named shared mapping,
 * without locks. The writer fills the slot at the write index and then advances the index; readers
 * copy the slot behind it and retry if its sequence shows a write overlapped the copy. The block
 * is cast from the mapping, not constructed, so a ring counts as empty only while its memory
 * starts as zeros.
 */
#pragma once
// The baseline of the ring-buffer benchmarks: nothing but what a seqlock ring in shared memory
// needs (one slot per cache-line group, a write index, an odd/even sequence), no checks, no
// trace, no callbacks.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "middleware/records/head_pose.hpp"
#include "platform/os/clock.hpp"
#include "platform/os/shared_memory.hpp"

namespace bench_support {

using vaxo::zorq::head_pose::HeadPose;

class BareSeqlockRing {
public:
    static constexpr std::uint32_t kSlots = 128;

    explicit BareSeqlockRing(const std::string& name, std::int32_t = 0)
        : name_(name), mapping_(vaxo::platform::SharedMemory::open(name, sizeof(Block))),
          block_(static_cast<Block*>(mapping_->data())) {}
    ~BareSeqlockRing() {
        if (owner_) {
            vaxo::platform::SharedMemory::unlink(name_);
        }
    }
    BareSeqlockRing(const BareSeqlockRing&) = delete;
    BareSeqlockRing& operator=(const BareSeqlockRing&) = delete;

    // Takes one writer at a time: the index and sequence are loaded and stored separately, so two
    // writers could fill the same slot.
    void write(const HeadPose& pose) {
        const std::uint32_t w = block_->writeIndex.load(std::memory_order_relaxed);
        Slot& slot = block_->slots[w];
        const std::uint64_t sequence = slot.sequence.load(std::memory_order_relaxed);
        slot.sequence.store(sequence + 1, std::memory_order_relaxed);
        // Keeps the odd sequence ahead of the payload; otherwise a reader could copy new bytes and
        // still see the old even value twice.
        std::atomic_thread_fence(std::memory_order_release);
        slot.stamp = vaxo::platform::nowNs();
        std::memcpy(&slot.record, &pose, sizeof pose);
        slot.sequence.store(sequence + 2, std::memory_order_release);
        block_->writeIndex.store((w + 1) % kSlots, std::memory_order_release);
        block_->written.store(1, std::memory_order_release);
    }
    // The newest record and, when asked, its write stamp.
    bool readNewest(HeadPose& out, std::uint64_t* writtenAt = nullptr) const {
        // An index of 0 means either nothing written or just wrapped, so this flag tells them
        // apart.
        if (block_->written.load(std::memory_order_acquire) == 0) {
            return false;
        }
        for (;;) {
            const std::uint32_t w = block_->writeIndex.load(std::memory_order_acquire);
            // Adding kSlots first avoids unsigned underflow: w = 0 gives slot 127, w = 5 gives
            // slot 4.
            const Slot& slot = block_->slots[(w + kSlots - 1) % kSlots];
            const std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
            const std::uint64_t stamp = slot.stamp;
            std::memcpy(&out, &slot.record, sizeof out);
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1) == 0 && slot.sequence.load(std::memory_order_relaxed) == before) {
                if (writtenAt != nullptr) {
                    *writtenAt = stamp;
                }
                return true;
            }
        }
    }
    // After this the destructor leaves the name linked, so the mapping can still be opened by
    // name.
    void keepName() { owner_ = false; }

private:
    struct alignas(64) Slot {
        std::atomic<std::uint64_t> sequence;
        std::uint64_t stamp;
        HeadPose record;
    };
    struct Block {
        alignas(64) std::atomic<std::uint32_t> writeIndex;
        std::atomic<std::uint32_t> written;
        Slot slots[kSlots];
    };
    std::string name_;
    std::unique_ptr<vaxo::platform::SharedMemory> mapping_;
    Block* block_;
    bool owner_ = true;
};

}  // namespace bench_support
