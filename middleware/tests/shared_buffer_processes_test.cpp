/*
 * Tests the shared-memory Buffer and the node error ring between real processes. The test process
 * is usually the reader, and a child started from MIDDLEWARE_BUFFER_PEER writes, its first
 * argument choosing the mode. Both sides meet only through names passed on the command line. In
 * lockstep mode two named events alternate the processes, so each record can be checked exactly;
 * in flood mode only the ring's own protocol keeps reads whole. The remaining tests depend on who
 * joined when: a reader that joined before a writer was killed still gets its records, one that
 * joins afterwards does not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "middleware/buffer/buffer.hpp"
#include "middleware/buffer/buffer_layout.hpp"
#include "middleware/node_status/node_error_ring.hpp"
#include "peers/peer_record.hpp"
#include "platform/os/clock.hpp"
#include "platform/os/named_event.hpp"
#include "platform/os/process.hpp"
#include "platform/os/shared_memory.hpp"
#include "support/middleware_test_support.hpp"

namespace {

using namespace vaxo::zorq::middleware;
using vaxo::platform::ChildProcess;
using vaxo::platform::NamedEvent;

// A failure guard only: every wait below normally ends within microseconds.
constexpr std::chrono::milliseconds kGuard{5000};

// Gives each test its own block and event names, so tests of one process and parallel test
// processes do not meet in the same shared memory. The names are built when the fixture is
// constructed, at which point GoogleTest already knows the current test.
class TwoProcesses : public ::testing::Test {
protected:
    void TearDown() override {
        // GoogleTest runs TearDown after a failed ASSERT too, so the names are also removed when a
        // test stops early.
        vaxo::platform::SharedMemory::unlink(name_);
        NamedEvent::unlink(written_);
        NamedEvent::unlink(read_);
    }
    static std::string unique(const std::string& what) {
        return middleware_test::uniqueName(
            what + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string name_ = unique("buffer");
    std::string written_ = unique("written");
    std::string read_ = unique("read");
};

// Hands the status back through `result` so that callers can also test for an empty ring, where it
// is -1. The record starts zeroed and means something only when `result` is 0.
PeerRecord readNewest(const Buffer& buffer, int& result, std::uint64_t* actual = nullptr) {
    PeerRecord record{};
    result = buffer.readDataByTime(reinterpret_cast<std::uint8_t*>(&record), kNewestTime, actual);
    return record;
}

TEST_F(TwoProcesses, ReaderSeesEveryRecordThroughTheWrap) {
    constexpr int kSlots = 8;
    // 29 writes go round the eight slots three times and stop inside the fourth lap, so the last
    // record (28) lies in slot 4 and not at a lap boundary.
    constexpr std::uint64_t kWrites = 3 * kSlots + 5;
    Buffer reader(name_);
    ASSERT_EQ(reader.create(0, sizeof(PeerRecord), kSlots, "Shared"), 0);
    auto written = NamedEvent::open(written_);
    auto read = NamedEvent::open(read_);
    ASSERT_TRUE(written && read);
    int result = 0;
    readNewest(reader, result);
    EXPECT_EQ(result, -1);

    // Taken before the child starts, so it is a lower bound for the stamp of the very first write
    // as well.
    std::uint64_t released = vaxo::platform::nowNs();
    auto writer = ChildProcess::start(MIDDLEWARE_BUFFER_PEER,
                                      {"lockstep", name_, std::to_string(kSlots),
                                       std::to_string(kWrites), written_, read_});
    ASSERT_TRUE(writer);
    for (std::uint64_t k = 0; k < kWrites; ++k) {
        ASSERT_TRUE(written->wait(kGuard)) << "write " << k;
        // Starts at a value other than 0, so the check below proves that the call itself stored 0.
        std::uint64_t actual = 7;
        const PeerRecord newest = readNewest(reader, result, &actual);
        ASSERT_EQ(result, 0) << k;
        EXPECT_TRUE(newest.whole()) << k;
        EXPECT_EQ(newest.words[0], k);
        EXPECT_EQ(actual, 0u) << "time bounds are known only to the writing process";

        // The write stamp travels with the record: made by the writer after this process let
        // the write go, and not later than now on the same clock.
        PeerRecord stamped{};
        std::uint64_t writtenAt = 0;
        ASSERT_EQ(reader.readNewest(reinterpret_cast<std::uint8_t*>(&stamped), &writtenAt), 0);
        EXPECT_EQ(stamped.words[0], k);
        EXPECT_GT(writtenAt, released) << k;
        EXPECT_LE(writtenAt, vaxo::platform::nowNs()) << k;

        // Time 0 yields the record in slot 0, which is the first of the current lap and not the
        // oldest one in the ring. After write 13 that is 13 / 8 * 8 = 8, although records 6 and 7
        // still lie in the last two slots.
        PeerRecord first{};
        ASSERT_EQ(reader.readDataByTime(reinterpret_cast<std::uint8_t*>(&first), 0, nullptr), 0);
        EXPECT_EQ(first.words[0], k / kSlots * kSlots) << k;
        // The index names the slot to be written next: after write 7 it is already back at 0.
        EXPECT_EQ(reader.header()->writeIndex, static_cast<std::int32_t>((k + 1) % kSlots));
        if (k + 1 == kWrites) {
            // Another reader joining the live block must not empty it.
            Buffer laterReader(name_);
            ASSERT_EQ(laterReader.create(1, sizeof(PeerRecord), kSlots, "Shared"), 0);
            const PeerRecord last = readNewest(laterReader, result);
            ASSERT_EQ(result, 0);
            EXPECT_EQ(last.words[0], k);
        }
        // Must be read before the event is set. Once the writer is let go it may stamp its next
        // record at once, and a later reading could exceed that stamp.
        released = vaxo::platform::nowNs();
        read->set();
    }
    EXPECT_EQ(writer->wait(kGuard), 0);
}

// Reads without any pacing while the child writes a million records, and ends once the last one,
// kWrites - 1, has been seen. Records may be skipped or read twice, but they must be whole and
// never go backwards.
TEST_F(TwoProcesses, NoTornRecordUnderAWriterAtFullSpeed) {
    // Two slots: the writer laps the ring every second write, so reads are overtaken often.
    constexpr int kSlots = 2;
    constexpr std::uint64_t kWrites = 1'000'000;
    Buffer reader(name_);
    ASSERT_EQ(reader.create(0, sizeof(PeerRecord), kSlots, "Shared"), 0);
    auto writer = ChildProcess::start(
        MIDDLEWARE_BUFFER_PEER, {"flood", name_, std::to_string(kSlots), std::to_string(kWrites)});
    ASSERT_TRUE(writer);

    std::uint64_t previous = 0;
    std::uint64_t reads = 0;
    bool writerDone = false;
    while (true) {
        int result = 0;
        const PeerRecord record = readNewest(reader, result);
        // A read that fails while the writer is running is simply tried again; it neither counts
        // nor changes `previous`.
        if (result == 0) {
            ++reads;
            ASSERT_TRUE(record.whole()) << "torn record after " << reads << " reads";
            // Equality is allowed because the reader may come round again before the next write.
            ASSERT_GE(record.words[0], previous);
            previous = record.words[0];
            if (previous == kWrites - 1) {
                break;
            }
        }
        // Once the writer has ended, one more read must find its last record.
        if (writerDone) {
            ASSERT_EQ(result, 0);
            ASSERT_EQ(previous, kWrites - 1);
        }
        // Asks for the child's status without blocking, and only when the count of good reads is a
        // multiple of 4096, which includes 0. A child that dies before its first record is
        // therefore noticed too, and the loop cannot spin for ever.
        if ((reads & 0xfff) == 0 && !writerDone) {
            const auto status = writer->wait(std::chrono::milliseconds(0));
            if (status) {
                ASSERT_EQ(*status, 0);
                // The read of this pass may have happened before the last write, so the strict
                // check waits for the read of the next pass.
                writerDone = true;
            }
        }
    }
    EXPECT_EQ(writer->wait(kGuard), 0);
}

TEST_F(TwoProcesses, RecordsOfAKilledWriterAreStaleUntilANewWriterWrites) {
    constexpr int kSlots = 8;
    auto killed = ChildProcess::start(MIDDLEWARE_BUFFER_PEER, {"killed", name_, std::to_string(kSlots), "3"});
    ASSERT_TRUE(killed);
    // 128 plus the signal number is the usual code for a process ended by a signal; 9 is SIGKILL,
    // so the child had no chance to tidy up its block.
    ASSERT_EQ(killed->wait(kGuard), 128 + 9);

    Buffer reader(name_);
    ASSERT_EQ(reader.create(0, sizeof(PeerRecord), kSlots, "Shared"), 0);
    // The mark alone would let the reads below succeed, so their -1 shows that staleness is
    // decided by something other than hasData.
    ASSERT_EQ(reader.header()->hasData, 1) << "the killed writer left its block marked as holding data";
    int result = 0;
    readNewest(reader, result);
    EXPECT_EQ(result, -1) << "a record of the killed writer was handed out";
    EXPECT_EQ(reader.dataExists(), -1) << "the first-data wait would pass on stale records";

    auto next = ChildProcess::start(MIDDLEWARE_BUFFER_PEER, {"flood", name_, std::to_string(kSlots), "1"});
    ASSERT_TRUE(next);
    ASSERT_EQ(next->wait(kGuard), 0);
    EXPECT_EQ(reader.dataExists(), 0);
    const PeerRecord fresh = readNewest(reader, result);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(fresh.whole());
    EXPECT_EQ(fresh.words[0], 0u) << "the new writer's first record";
}

// Every slot of the block as a writer left it: its sequence, its stamp and whether its record
// is all zeros.
struct RawSlot {
    std::uint64_t sequence;
    std::uint64_t stamp;
    bool zeroRecord;
};
// Walks the block's memory directly, so it also shows slots that the read calls would refuse. Slot
// k starts at `first` plus k strides from the header and holds a SlotHead followed by elementSize
// bytes of record. The copy is not synchronised with a writer, so call it only when none is
// writing.
std::vector<RawSlot> rawSlots(const Buffer& buffer) {
    std::int64_t first = 0;
    OffsetSizeCalc::getDataBlobOffsetSize(buffer.slotCount(), first);
    const auto* block = reinterpret_cast<const std::uint8_t*>(buffer.header());
    std::vector<RawSlot> slots;
    for (std::int32_t k = 0; k < buffer.slotCount(); ++k) {
        const std::uint8_t* slot = block + first + static_cast<std::size_t>(k) * slotStride(buffer.elementSize());
        SlotHead head;
        std::memcpy(&head, slot, sizeof head);
        const std::uint8_t* record = slot + sizeof head;
        slots.push_back({head.sequence, head.stamp,
                         std::all_of(record, record + buffer.elementSize(), [](std::uint8_t b) { return b == 0; })});
    }
    return slots;
}

TEST_F(TwoProcesses, AWriterStartingAfterAKilledOneEmptiesTheRing) {
    constexpr int kSlots = 8;
    // Joined while the first writer ran: no stale mark keeps its records from this reader.
    Buffer reader(name_);
    ASSERT_EQ(reader.create(0, sizeof(PeerRecord), kSlots, "Shared"), 0);
    auto killed = ChildProcess::start(MIDDLEWARE_BUFFER_PEER, {"killed", name_, std::to_string(kSlots), "5"});
    ASSERT_TRUE(killed);
    ASSERT_EQ(killed->wait(kGuard), 128 + 9);
    int result = 0;
    // Five writes number their records 0 to 4. This reader joined before the kill, so it still
    // gets the newest.
    ASSERT_EQ(readNewest(reader, result).words[0], 4u);
    ASSERT_EQ(result, 0);

    // Asked for zero records, the child only starts up and ends, so the emptied ring below is the
    // work of its start alone.
    auto takeOver = ChildProcess::start(MIDDLEWARE_BUFFER_PEER, {"flood", name_, std::to_string(kSlots), "0"});
    ASSERT_TRUE(takeOver);
    ASSERT_EQ(takeOver->wait(kGuard), 0);
    readNewest(reader, result);
    EXPECT_EQ(result, -1) << "a record of the killed writer was handed out";
    EXPECT_EQ(reader.dataExists(), -1);
    PeerRecord oldest{};
    EXPECT_EQ(reader.readDataByTime(reinterpret_cast<std::uint8_t*>(&oldest), 0, nullptr), -1);
    for (const RawSlot& slot : rawSlots(reader)) {
        EXPECT_EQ(slot.sequence, 0u);
        EXPECT_EQ(slot.stamp, 0u);
        EXPECT_TRUE(slot.zeroRecord);
    }

    auto next = ChildProcess::start(MIDDLEWARE_BUFFER_PEER, {"flood", name_, std::to_string(kSlots), "2"});
    ASSERT_TRUE(next);
    ASSERT_EQ(next->wait(kGuard), 0);
    EXPECT_EQ(readNewest(reader, result).words[0], 1u);
    EXPECT_EQ(result, 0);
    const std::vector<RawSlot> slots = rawSlots(reader);
    // The new writer fills slots 0 and 1. The killed one had also filled slots 2 to 4, so zeros
    // from slot 2 on show that nothing of it came back.
    for (std::size_t k = 2; k < slots.size(); ++k) {
        EXPECT_EQ(slots[k].stamp, 0u) << "slot " << k << " kept a record of the killed writer";
        EXPECT_TRUE(slots[k].zeroRecord) << k;
    }
}

// Counterpart of the take-over tests: neither a second writer's start nor an explicit take-over by
// the reader may empty the ring while its first writer is alive.
TEST_F(TwoProcesses, ARingWhoseWriterStillRunsIsKept) {
    Buffer reader(name_);
    ASSERT_EQ(reader.create(0, sizeof(PeerRecord), 4, "Shared"), 0);
    auto written = NamedEvent::open(written_);
    auto read = NamedEvent::open(read_);
    ASSERT_TRUE(written && read);
    auto writer = ChildProcess::start(MIDDLEWARE_BUFFER_PEER, {"lockstep", name_, "4", "1", written_, read_});
    ASSERT_TRUE(writer);
    // From here until `read` is set at the end, the writer is held in lockstep after its only
    // record, so it is still running during both take-over attempts.
    ASSERT_TRUE(written->wait(kGuard));

    auto second = ChildProcess::start(MIDDLEWARE_BUFFER_PEER, {"flood", name_, "4", "0"});
    ASSERT_TRUE(second);
    ASSERT_EQ(second->wait(kGuard), 0);
    reader.takeOverFromEndedWriter();
    int result = 0;
    const PeerRecord record = readNewest(reader, result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(record.whole());
    EXPECT_EQ(record.words[0], 0u);
    read->set();
    EXPECT_EQ(writer->wait(kGuard), 0);
}

// The child finds the same ring because it is given this process's id along with the graph id. The
// entry pushed here comes first, so the count is 1 + 3 = 4 and the pops must return -10001, then
// 0, 1 and 2.
TEST(NodeErrorRingProcesses, PushesOfAnotherProcessArriveInOrder) {
    const std::int32_t graphId = middleware_test::uniqueGraphId();
    const auto clientPid = static_cast<std::uint32_t>(vaxo::platform::currentProcessId());
    auto ring = NodeErrorRingView::open(graphId, clientPid);
    ASSERT_TRUE(ring);
    ring->init();
    ring->push(NodeResult(vaxo::zorq::xr_recognizer_node_if::NodeStatus::Error, -10001, "mine"));

    auto peer = ChildProcess::start(MIDDLEWARE_BUFFER_PEER,
                                    {"ring-push", std::to_string(graphId),
                                     std::to_string(clientPid), "3"});
    ASSERT_TRUE(peer);
    ASSERT_EQ(peer->wait(kGuard), 0);

    EXPECT_EQ(ring->count(), 4u);
    EXPECT_EQ(ring->pop().code, -10001);
    for (int k = 0; k < 3; ++k) {
        const NodeResult record = ring->pop();
        EXPECT_EQ(record.code, k);
        EXPECT_EQ(record.text(), "peer error " + std::to_string(k));
    }
    EXPECT_EQ(ring->count(), 0u);
    // There is no fixture to tidy up here, so the test removes the ring's block itself.
    vaxo::platform::SharedMemory::unlink(nodeErrorRingName(graphId, clientPid));
}

}  // namespace
