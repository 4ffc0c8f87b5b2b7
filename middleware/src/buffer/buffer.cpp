/*
 * Keeps a ring of fixed-size, time-stamped records in one block, on the heap or shared between
 * processes, so that readers can copy while a writer publishes, without taking a lock. After
 * create has laid out the block, writeData fills the slot at writeIndex and then runs the
 * callbacks; the by-time and range reads pick slots, copy them and try again if a slot changed
 * meanwhile. Each slot's sequence number carries that check. The header and slots are seen by
 * every process that maps the block, whereas mutex_ and the newest and oldest times belong to this
 * object alone, and writeData is what moves those times.
 */
#include "middleware/buffer/buffer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "middleware/logging/log_line.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "platform/os/clock.hpp"
#include "platform/os/message_box.hpp"
#include "platform/os/process.hpp"
#include "platform/os/shared_memory.hpp"

namespace vaxo::zorq::middleware {

namespace {

using chrome_tracing_profiler::TraceScope;

// Other processes may touch the same field at the same moment, so block fields are accessed
// through a temporary atomic view, which leaves the mapped layout made of plain types.
template <typename T>
std::atomic_ref<T> shared(T& value) {
    return std::atomic_ref<T>(value);
}

struct SlotChoice {
    int slot;
    std::optional<std::uint64_t> stamp;  // the stamp to report and to re-check after the copy
};

}  // namespace

Buffer::Buffer(std::string mappingName) : mappingName_(std::move(mappingName)) {
    TraceScope scope("Buffer::", "Buffer");
}

// destroy clears base_, so a buffer already destroyed through BuffMng is not torn down a second
// time here.
Buffer::~Buffer() {
    TraceScope scope("Buffer::", "~Buffer");
    if (base_ != nullptr) {
        destroy();
    }
}

// Returns 0 once the block is mapped and its shape agreed, or -1 for an invalid size, failed
// memory or a block of another shape. A VRAM location does not return at all: it ends the process.
int Buffer::create(std::int32_t bufferId, std::int32_t elementSize, std::int32_t slotCount,
                   const std::string& location) {
    TraceScope scope("Buffer::", "create");
    if (location == "VRAM") {
        platform::showMessageBox(
            "VIEWCORE ERROR",
            "When USE_GPU=OFF, you cannot specify VRAM as the buffer location.\nPlease change "
            "the setting in manifest.yml.");
        std::abort();
    }
    const std::optional<std::size_t> size = bufferBlockSize(elementSize, slotCount);
    if (!size) {
        ZORQ_LOG("### ERR ### [Buff] {}({}) Invalid buffer size: element {} x {} slots ({})",
                 elementSize, slotCount, mappingName_);
        return -1;
    }
    bool fresh = true;
    if (location == "Local") {
        // The trailing parentheses zero the block, so hasData and all stamps start as "nothing
        // written". The extra kSlotAlignment bytes leave room to move the start up to an aligned
        // address: with an alignment of 64, address 1000 would become 1063 / 64 * 64 = 1024.
        heapBlock_.reset(new (std::nothrow) std::uint64_t[(*size + kSlotAlignment + 7) / 8]());
        if (!heapBlock_) {
            return -1;
        }
        const auto address = reinterpret_cast<std::uintptr_t>(heapBlock_.get());
        base_ = reinterpret_cast<std::uint8_t*>((address + kSlotAlignment - 1) / kSlotAlignment * kSlotAlignment);
    } else {
        if (createSharedMemory(*size) != 0) {
            return -1;
        }
        fresh = mapping_->createdByThisCall();
    }
    blockSize_ = *size;
    ZORQ_LOG("[Buff] {}({}) Created: {}", fmt::ptr(base_));

    header_ = reinterpret_cast<BufferHeader*>(base_);
    std::int64_t firstSlot = 0;
    OffsetSizeCalc::getDataBlobOffsetSize(slotCount, firstSlot);
    slots_ = base_ + firstSlot;
    slotStride_ = slotStride(elementSize);

    // A joined block may be live: its positions, stamps and records stay as the writer left
    // them. Only a block of another shape is refused.
    const std::int32_t seenSize = shared(header_->elementSize).load(std::memory_order_relaxed);
    const std::int32_t seenSlots = shared(header_->slotCount).load(std::memory_order_relaxed);
    // A zero size or count in a joined block means its creator has not stored the shape yet, so it
    // is not taken as a mismatch.
    if (!fresh && ((seenSize != 0 && seenSize != elementSize) ||
                   (seenSlots != 0 && seenSlots != slotCount))) {
        ZORQ_LOG("### ERR ### [Buff] {}({}) {} exists with {} x {}, wanted {} x {}", mappingName_,
                 seenSize, seenSlots, elementSize, slotCount);
        releaseSharedMemory();
        return -1;
    }
    elementSize_ = elementSize;
    slotCount_ = slotCount;
    bufferId_ = bufferId;
    if (!fresh) {
        markStaleWhenWriterEnded();
    }
    // A joiner leaves the creator's id in the block, and exeCallback reports that id rather than
    // the joiner's own bufferId_.
    if (fresh) {
        shared(header_->bufferId).store(bufferId, std::memory_order_relaxed);
    }
    // Every process writes the same shape and location text; a fresh block gets them here,
    // a joined one may be seeing them from a creator that has not written them yet.
    shared(header_->elementSize).store(elementSize, std::memory_order_relaxed);
    shared(header_->slotCount).store(slotCount, std::memory_order_relaxed);
    char text[sizeof header_->location] = {};
    // At most one byte less than the field is copied into a zeroed array, so a long location is
    // cut but still ends in a zero.
    std::memcpy(text, location.data(), std::min(location.size(), sizeof text - 1));
    for (std::size_t i = 0; i < sizeof text; ++i) {
        shared(header_->location[i]).store(text[i], std::memory_order_relaxed);
    }
    return 0;
}

int Buffer::createSharedMemory(std::size_t size) {
    TraceScope scope("Buffer::", "createSharedMemory");
    mapping_ = platform::SharedMemory::open(mappingName_, size);
    if (!mapping_) {
        ZORQ_LOG("### ERR ### [Buff] {}({}) Could not map {} ({} bytes)", mappingName_, size);
        return -1;
    }
    base_ = static_cast<std::uint8_t*>(mapping_->data());
    return 0;
}

void Buffer::releaseSharedMemory() {
    TraceScope scope("Buffer::", "releaseSharedMemory");
    // The writer outlives its readers; while it still holds a name, later readers must find
    // the same block, so only the process that wrote removes the name.
    if (wroteHere_) {
        platform::SharedMemory::unlink(mappingName_);
    }
    mapping_.reset();
    base_ = nullptr;
}

// Clearing base_ makes later writes return -1, and clearing header_ makes dataExists and the time
// search report nothing.
int Buffer::destroy() {
    TraceScope scope("Buffer::", "destroy");
    ZORQ_LOG("[Buff] {}({}) Destroy: {}", fmt::ptr(base_));
    if (heapBlock_) {
        heapBlock_.reset();
        base_ = nullptr;
    } else if (mapping_) {
        releaseSharedMemory();
    }
    header_ = nullptr;
    slots_ = nullptr;
    return 0;
}

// Records left in a joined block by a process that has ended must not pass for live data. This
// notes the writer's pid, the write index and the newest sequence number, and dataExists then
// answers -1 until one of the three changes.
void Buffer::markStaleWhenWriterEnded() {
    const std::int32_t writer = shared(header_->writerProcessId).load(std::memory_order_acquire);
    if (writer == 0 || shared(header_->hasData).load(std::memory_order_acquire) != 1 ||
        platform::processAlive(writer)) {
        return;
    }
    staleWriter_ = writer;
    staleWriteIndex_ = shared(header_->writeIndex).load(std::memory_order_acquire);
    staleSequence_ = sequenceOf(newestSlot());
    // Stored last with release, so a reader that sees the flag also sees the three noted values.
    stale_.store(true, std::memory_order_release);
    ZORQ_LOG("[Buff] {}({}) {}: its writer {} has ended; waiting for new records", mappingName_, writer);
}

// The write index alone would not do: after as many writes as there are slots it is back at the
// same value, while the newest slot's sequence has moved on. The first difference clears stale_,
// so later reads skip this comparison.
bool Buffer::stillStale() const {
    // A new writer restarts the sequence numbers, so its pid is what tells its records apart.
    if (shared(header_->writerProcessId).load(std::memory_order_acquire) != staleWriter_ ||
        shared(header_->writeIndex).load(std::memory_order_acquire) != staleWriteIndex_ ||
        sequenceOf(newestSlot()) != staleSequence_) {
        stale_.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

std::uint64_t Buffer::stampOf(std::int32_t slot) const {
    return shared(headOf(slot).stamp).load(std::memory_order_relaxed);
}

// The acquire load pairs with the release store that ends writeData, so whoever sees a finished
// sequence number also sees the record bytes written before it.
std::uint64_t Buffer::sequenceOf(std::int32_t slot) const {
    return shared(headOf(slot).sequence).load(std::memory_order_acquire);
}

// Finds the slot with the newest record at or before the time. Once the ring has wrapped it holds
// two ascending runs: slots 0 to newestIndex, and the older slots after it. With stamps 50, 60,
// 30, 40 and newest index 1, time 55 searches slots 0 to 1 and gives slot 0 (stamp 50), while time
// 35 searches slots 2 to 3 and gives slot 2 (stamp 30). Times 20 and 70 lie outside. Time 0 means
// slot 0 and leaves actualTime untouched.
int Buffer::searchRequiredTime(std::uint64_t time, std::uint64_t* actualTime) const {
    TraceScope scope("Buffer::", "searchRequiredTime");
    if (header_ == nullptr) {
        return kTimeOutsideBuffer;
    }
    if (time == 0) {
        return 0;
    }
    if (time == kNewestTime) {
        if (actualTime != nullptr) {
            *actualTime = newestTime_.load(std::memory_order_acquire);
        }
        return newestSlot();
    }
    const std::uint64_t newestTime = newestTime_.load(std::memory_order_acquire);
    const std::int32_t newestIndex =
        std::clamp(newestIndex_.load(std::memory_order_acquire), 0, slotCount_ - 1);
    const std::uint64_t oldestTime = oldestTime_.load(std::memory_order_acquire);
    const std::int32_t last = slotCount_ - 1;

    std::int32_t low = 0;
    std::int32_t high = 0;
    bool olderRun = false;
    if (stampOf(0) <= time && time <= newestTime) {
        // Slot 0 is not later than the time, so the answer lies in the run that starts there.
        high = newestIndex;
    } else if (oldestTime <= time && (time <= stampOf(last) || time <= stampOf(0))) {
        // The comparison with slot 0 covers the gap between the two runs: with stamps 50, 60, 30,
        // 40, time 45 is later than the last slot but earlier than slot 0, and belongs to the
        // older run.
        low = newestIndex + 1;
        high = last;
        olderRun = true;
        // When the newest record sits in the last slot, there is no older run behind it.
        if (low > high) {
            return kTimeOutsideBuffer;
        }
    } else {
        return kTimeOutsideBuffer;
    }
    // First slot of the run whose stamp is not less than the time.
    std::int32_t first = low;
    std::int32_t count = high - low + 1;
    while (count > 0) {
        const std::int32_t step = count / 2;
        if (stampOf(first + step) < time) {
            first += step + 1;
            count -= step + 1;
        } else {
            count = step;
        }
    }
    std::int32_t slot = 0;
    if (first > high) {
        // Every stamp of the run is earlier than the time, so its last slot is the nearest one
        // before it: time 45 in the example gives slot 3 with stamp 40.
        slot = last;
    } else if (stampOf(first) == time) {
        slot = first;
    } else if (first > low) {
        slot = first - 1;
    } else {
        return kTimeOutsideBuffer;
    }
    // Slots that were never written hold no record to hand out.
    if (olderRun && stampOf(slot) == 0) {
        return kTimeOutsideBuffer;
    }
    if (actualTime != nullptr) {
        *actualTime = stampOf(slot);
    }
    return slot;
}

// Returns the sequence number the copy belongs to, or kSlotBeingWritten if a write was under way
// or came in between. In the second case the destination may hold a mix of two records, so callers
// must discard it and try again.
std::uint64_t Buffer::copySlot(std::int32_t slot, std::uint8_t* destination) const {
    const std::uint64_t before = sequenceOf(slot);
    if (before == kSlotBeingWritten) {
        return kSlotBeingWritten;
    }
    std::memcpy(destination, recordOf(slot), static_cast<std::size_t>(elementSize_));
    // Keeps the second sequence load from being moved ahead of the copy; without it a record
    // overwritten during the copy could pass as unchanged.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t after =
        shared(headOf(slot).sequence).load(std::memory_order_relaxed);
    return before == after ? before : kSlotBeingWritten;
}

int Buffer::readDataByTime(std::uint8_t* destination, std::uint64_t time,
                           std::uint64_t* actualTime) const {
    TraceScope scope("Buffer::", "readDataByTime");
    if (time != kNewestTime) {
        return readSearched(destination, time, actualTime);
    }
    // Reports this object's newest time, which only the writing process keeps.
    const int result = readNewest(destination, nullptr);
    if (result == 0 && actualTime != nullptr) {
        *actualTime = newestTime_.load(std::memory_order_acquire);
    }
    return result;
}

// Searches and copies anew up to kMaxReadAttempts times, because a slot can be overwritten between
// the two steps. A time outside the buffer fails at once, without another attempt. For time 0,
// slot 0 is copied without a stamp check and actualTime is not set.
int Buffer::readSearched(std::uint8_t* destination, std::uint64_t time, std::uint64_t* actualTime) const {
    if (dataExists() != 0) {
        return -1;
    }
    for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
        std::uint64_t stamp = 0;
        const int slot = searchRequiredTime(time, &stamp);
        if (slot < 0) {
            return -1;
        }
        // A by-time read must still find the stamp it searched for once the copy is made.
        if (copySlot(slot, destination) == kSlotBeingWritten || (time != 0 && stampOf(slot) != stamp)) {
            continue;
        }
        if (actualTime != nullptr && time != 0) {
            *actualTime = stamp;
        }
        return 0;
    }
    return -1;
}

int Buffer::setWriteCallback(NodeThread* context, BufferWriteCallback callback) {
    TraceScope scope("Buffer::", "setWriteCallback");
    std::lock_guard lock(mutex_);
    const std::size_t count = callbackCount_.load(std::memory_order_relaxed);
    if (count == kMaxWriteCallbacks) {
        return 0;
    }
    callbacks_[count] = {context, std::move(callback)};
    // The entry is filled before the count that reveals it is raised, since exeCallback walks the
    // array without the lock.
    callbackCount_.store(count + 1, std::memory_order_release);
    return 0;
}

// Returns 0 when there is a record to read and -1 when there is none, so the result must not be
// used as a boolean.
int Buffer::dataExists() const {
    if (header_ == nullptr || shared(header_->hasData).load(std::memory_order_acquire) != 1 ||
        (stale_.load(std::memory_order_acquire) && stillStale())) {
        return -1;
    }
    return 0;
}

// Empties a shared block whose writer has ended, so that this process can write into it. Nothing
// happens for a heap block, a block without a writer, or one whose writer is this process or still
// alive.
void Buffer::takeOverFromEndedWriter() {
    if (base_ == nullptr || heapBlock_) {
        return;
    }
    std::lock_guard lock(mutex_);
    const std::int32_t writer = shared(header_->writerProcessId).load(std::memory_order_acquire);
    const std::int32_t self = platform::currentProcessId();
    if (writer == 0 || writer == self || platform::processAlive(writer)) {
        return;
    }
    // Readers stop at hasData first; one already copying sees its slot's sequence change.
    shared(header_->hasData).store(std::uint8_t{0}, std::memory_order_release);
    for (std::int32_t slot = 0; slot < slotCount_; ++slot) {
        shared(headOf(slot).sequence).store(kSlotBeingWritten, std::memory_order_relaxed);
    }
    // Makes the busy marks visible before the wiping that follows. A reader that copied wiped
    // bytes then finds a changed sequence number and drops its copy.
    std::atomic_thread_fence(std::memory_order_release);
    for (std::int32_t slot = 0; slot < slotCount_; ++slot) {
        shared(headOf(slot).stamp).store(0, std::memory_order_relaxed);
        std::memset(recordOf(slot), 0, static_cast<std::size_t>(elementSize_));
    }
    shared(header_->writeIndex).store(0, std::memory_order_release);
    for (std::int32_t slot = 0; slot < slotCount_; ++slot) {
        shared(headOf(slot).sequence).store(0, std::memory_order_release);
    }
    // Not yet the writer that removes the name at its end: that is the first write.
    shared(header_->writerProcessId).store(self, std::memory_order_release);
    ZORQ_LOG("[Buff] {}({}) {}: emptied what the ended writer {} left", mappingName_, writer);
}

// The record must supply elementSize_ bytes. The slot is marked busy, then filled, then given its
// new sequence number; writeIndex and hasData move only afterwards, so they do not lead readers to
// an unfinished first record.
int Buffer::writeData(const std::uint8_t* record) {
    TraceScope scope("Buffer::", "writeData");
    if (base_ == nullptr) {
        return -1;
    }
    {
        std::lock_guard lock(mutex_);
        std::int32_t w = shared(header_->writeIndex).load(std::memory_order_relaxed);
        // The index comes from a block that other processes can write, so a value outside the ring
        // restarts at slot 0 rather than addressing memory beyond the slots.
        if (w < 0 || w >= slotCount_) {
            w = 0;
        }
        auto sequence = shared(headOf(w).sequence);
        sequence.store(kSlotBeingWritten, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);

        const std::uint64_t stamp = platform::nowNs();
        shared(headOf(w).stamp).store(stamp, std::memory_order_relaxed);
        // If the clock gives the same stamp twice, the later slot becomes the newest; an earlier
        // stamp leaves the newest time as it was.
        if (stamp >= newestTime_.load(std::memory_order_relaxed)) {
            newestTime_.store(stamp, std::memory_order_release);
            newestIndex_.store(w, std::memory_order_release);
        }
        const std::int32_t next = w + 1 == slotCount_ ? 0 : w + 1;
        // The slot to be overwritten next holds the oldest record: in a ring of four, after
        // writing slot 3 that is slot 0. Until the ring has filled once, its stamp is 0.
        oldestTime_.store(stampOf(next), std::memory_order_release);
        std::memcpy(recordOf(w), record, static_cast<std::size_t>(elementSize_));

        sequence.store(nextSequence_, std::memory_order_release);
        ++nextSequence_;
        shared(header_->writeIndex).store(next, std::memory_order_release);
        // Stored only when it changes, so that writes do not keep taking the readers' line.
        if (shared(header_->hasData).load(std::memory_order_relaxed) != 1) {
            shared(header_->hasData).store(std::uint8_t{1}, std::memory_order_release);
        }
        if (!wroteHere_) {
            shared(header_->writerProcessId).store(platform::currentProcessId(), std::memory_order_release);
            wroteHere_ = true;
        }
    }
    // Runs after mutex_ is released, so a callback may itself register a callback on this buffer
    // without deadlock. It runs on the writing thread and delays the return of writeData.
    exeCallback();
    return 0;
}

void Buffer::exeCallback() {
    TraceScope scope("Buffer::", "exeCallback");
    const std::size_t count = callbackCount_.load(std::memory_order_acquire);
    const std::int32_t id = header_ != nullptr ? header_->bufferId : bufferId_;
    const std::uint64_t sequence = nextSequence_;
    for (std::size_t i = 0; i < count; ++i) {
        callbacks_[i].callback(callbacks_[i].context, id, sequence);
    }
}

// Copies the records stamped from `from` to `to`, oldest first. The destination needs room for the
// smaller of slotCount_ and kMaxRangeRecords records. The range is not clipped to what the ring
// holds: if either end lies outside, the call fails. A range that falls between two neighbouring
// records fails as well, after all attempts.
int Buffer::readDataByRange(std::uint8_t* destination, std::int32_t& count, std::uint64_t from,
                            std::uint64_t to, std::uint64_t& first, std::uint64_t& last) const {
    TraceScope scope("Buffer::", "readDataByRange");
    if ((from == 0 && to == 0) || to < from || dataExists() != 0) {
        return -1;
    }
    const std::int32_t n = slotCount_;
    for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
        std::uint64_t startStamp = 0;
        std::int32_t start = searchRequiredTime(from, &startStamp);
        // The search gives the record at or before `from`; one that is strictly earlier lies
        // outside the range, so the start moves on. With stamps 50, 60, 30, 40, `from` 35 finds
        // slot 2 (stamp 30) and moves to slot 3 (stamp 40).
        if (start >= 0 && startStamp != 0 && startStamp != from) {
            start = (start + 1) % n;
            startStamp = stampOf(start);
        }
        std::uint64_t endStamp = 0;
        const std::int32_t end = searchRequiredTime(to, &endStamp);
        // count becomes -1 only when both ends are outside; the other failures leave it as the
        // caller set it.
        if (start < 0 && end < 0) {
            count = -1;
            return -1;
        }
        first = startStamp;
        last = endStamp;
        if (start < 0 || end < 0 || last == 0 || first == 0) {
            return -1;
        }
        // A range that runs past the last slot continues at slot 0: in a ring of four, start 3 and
        // end 0 give 4 + 0 - 3 + 1 = 2 records.
        std::int32_t total = start <= end ? end - start + 1 : n + end - start + 1;
        // Beyond kMaxRangeRecords the oldest records are dropped, while `first` still reports the
        // stamp of the range's start.
        const std::int32_t skipped = std::max(0, total - kMaxRangeRecords);
        total -= skipped;

        bool consistent = true;
        std::uint64_t previous = first;
        for (std::int32_t k = 0; k < total && consistent; ++k) {
            const std::int32_t slot = (start + skipped + k) % n;
            const std::uint64_t stamp = stampOf(slot);
            // An overtaken slot holds a record outside the range or out of time order.
            consistent = stamp >= previous && stamp >= from && stamp <= last &&
                         copySlot(slot, destination + static_cast<std::size_t>(k) * elementSize_) !=
                             kSlotBeingWritten &&
                         stampOf(slot) == stamp;
            previous = stamp;
        }
        if (consistent) {
            count = total;
            return 0;
        }
    }
    return -1;
}

}  // namespace vaxo::zorq::middleware
