/*
 * Tests the ring buffer of stamped records and the manager that hands out buffers by name. Most
 * tests write numbered records under a stepping clock, so that write k has a predictable stamp and
 * slot, and then read back by time, by range or as the newest. Heap blocks serve the single-object
 * cases, while named shared blocks let two Buffer objects see the same ring. One test runs a
 * writer thread against range reads, and the last ones cover write callbacks and handles that
 * outlive their buffers.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "middleware/buffer/buff_mng.hpp"
#include "middleware/buffer/buffer.hpp"
#include "platform/os/shared_memory.hpp"
#include "peers/peer_record.hpp"
#include "support/middleware_test_support.hpp"

namespace {

using namespace vaxo::zorq::middleware;
using middleware_test::InstalledClock;
using middleware_test::SteppingClock;

// Sixteen bytes, so with the 16-byte slot head it fits one 64-byte stride. check is the complement
// of value, which exposes a copy mixed from two writes.
struct Record {
    std::uint64_t value;
    std::uint64_t check;
};

Record recordOf(std::uint64_t value) { return {value, ~value}; }

// The pointer is good only as long as the record. Calls such as writeData(bytes(recordOf(k))) pass
// a temporary that dies at the end of the statement, so they rely on writeData having copied the
// bytes by then.
const std::uint8_t* bytes(const Record& record) {
    return reinterpret_cast<const std::uint8_t*>(&record);
}

// A shared buffer under a name of this test process, removed afterwards.
class SharedBufferTest : public ::testing::Test {
protected:
    // The Buffer objects are locals of the test body, so they are already destroyed when the name
    // is removed here.
    void TearDown() override { vaxo::platform::SharedMemory::unlink(name_); }
    // The running test's name is part of the block name, which keeps the tests of this fixture off
    // each other's blocks.
    std::string name_ = middleware_test::uniqueName(
        std::string("buffer-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST(BufferLayout, BlockSizeAndOffsets) {
    std::int64_t offset = 0;
    EXPECT_EQ(OffsetSizeCalc::getDataBlobOffsetSize(128, offset), 0);
    // 152 bytes need three 64-byte lines, and 3 * 64 = 192 is where the first slot starts.
    EXPECT_EQ(offset, 192);  // the 152-byte header on whole cache lines
    struct Case {
        std::int32_t elementSize;
        std::size_t stride;
    };
    // Sequence and stamp (16 bytes) and the record share whole 64-byte lines.
    const Case strides[] = {{0, 64}, {1, 64}, {48, 64}, {49, 128}, {152, 192}};
    // The edge lies at 48 bytes: 16 + 48 = 64 fills one line exactly, while 16 + 49 = 65 needs a
    // second one. A 152-byte record gives 168, rounded up to 192.
    for (const Case& c : strides) {
        EXPECT_EQ(slotStride(c.elementSize), c.stride) << c.elementSize;
    }
    EXPECT_EQ(bufferBlockSize(152, 128), 192u + 128u * 192u);
    EXPECT_EQ(bufferBlockSize(0, 128), 192u + 128u * 64u);
    EXPECT_FALSE(bufferBlockSize(152, 0));
    EXPECT_FALSE(bufferBlockSize(-1, 4));
    // 0x10000000 bytes plus the slot head round up to 268435520, and 16 such slots come to
    // 4294968320, beyond 2147483647. The size has to be refused rather than wrapped to a small
    // block.
    EXPECT_FALSE(bufferBlockSize(0x10000000, 16));  // slots past a signed 32-bit size

    Buffer buffer("local-layout");
    ASSERT_EQ(buffer.create(3, 152, 128, "Local"), 0);
    const auto* base = reinterpret_cast<const std::uint8_t*>(buffer.header());
    // The stride only keeps slots on whole lines if the block itself starts on such a boundary,
    // also when it comes from the heap.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % kSlotAlignment, 0u);
    EXPECT_TRUE(buffer.isHeapBlock());
    EXPECT_EQ(buffer.header()->bufferId, 3);
    EXPECT_EQ(buffer.header()->elementSize, 152);
    EXPECT_EQ(buffer.header()->slotCount, 128);
    EXPECT_STREQ(buffer.header()->location, "Local");
    std::vector<std::uint8_t> record(152, 0xab);
    buffer.writeData(record.data());
    buffer.writeData(record.data());
    for (std::size_t slot = 0; slot < 2; ++slot) {
        // Slots are read here by raw offset on purpose: 192 for the header, then 192 per slot,
        // with sequence, stamp and record at 0, 8 and 16. A changed layout fails here even if
        // reader and writer still agree with each other.
        const auto* head = reinterpret_cast<const std::uint64_t*>(base + 192 + slot * 192);
        EXPECT_EQ(head[0], slot);    // sequence
        EXPECT_NE(head[1], 0u);      // stamp
        EXPECT_EQ(base[192 + slot * 192 + 16], 0xab);
        // The last record byte, at 16 + 151 = 167, still lies inside the 192-byte stride.
        EXPECT_EQ(base[192 + slot * 192 + 16 + 151], 0xab);
    }
    EXPECT_EQ(base[148], 1);  // hasData
}

TEST_F(SharedBufferTest, LocationTextIsCutToItsFieldNotToTheRecord) {
    const std::string longText(100, 'x');
    Buffer buffer(name_);
    ASSERT_EQ(buffer.create(0, 1, 4, longText), 0);
    EXPECT_FALSE(buffer.isHeapBlock());
    // 100 characters go in and 63 come out, and the field still ends in a NUL, since the string is
    // built from it without a length. The cut applies to the header text alone; the element size
    // of 1 plays no part in it.
    EXPECT_EQ(std::string(buffer.header()->location), std::string(63, 'x'));
}

TEST(BufferDeathTest, VramEndsTheProcess) {
    // The statement runs in a child process, so the test program survives; the second argument
    // must match what the child prints to its error stream.
    EXPECT_DEATH(
        {
            Buffer buffer("vram");
            buffer.create(0, 8, 4, "VRAM");
        },
        "VRAM");
}

TEST(Buffer, ReadsBeforeTheFirstWriteFailAndLeaveTheDestination) {
    Buffer buffer("local-empty");
    ASSERT_EQ(buffer.create(0, sizeof(Record), 4, "Local"), 0);
    // 77 and 5 are markers: a failed read must leave both the destination and the reported time as
    // they were.
    Record out = recordOf(77);
    std::uint64_t actual = 5;
    EXPECT_EQ(buffer.dataExists(), -1);
    // The three times take the three ways of asking: first slot, newest record and search by
    // stamp. An empty ring must refuse them alike.
    for (const std::uint64_t t : {std::uint64_t{0}, kNewestTime, std::uint64_t{12}}) {
        EXPECT_EQ(buffer.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), t, &actual), -1);
    }
    EXPECT_EQ(out.value, 77u);
    EXPECT_EQ(actual, 5u);
    Buffer blockless("no-block");
    // Zero slots make create() fail. The object stays usable without a block, and its calls return
    // -1 instead of touching memory.
    EXPECT_EQ(blockless.create(0, 8, 0, "Local"), -1);
    EXPECT_EQ(blockless.writeData(bytes(out)), -1);
    EXPECT_EQ(blockless.dataExists(), -1);
}

// 130 writes into 128 slots at stamps 1000, 2000, ...: slot 0 holds the 129th write, slot 1
// the 130th, slot 2 the 3rd.
class WrappedBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(buffer.create(0, sizeof(Record), 128, "Local"), 0);
        // Write k lands in slot (k - 1) % 128, so writes 129 and 130 replace writes 1 and 2, and
        // write 3 becomes the oldest one left.
        for (std::uint64_t k = 1; k <= 130; ++k) {
            ASSERT_EQ(buffer.writeData(bytes(recordOf(k))), 0);
        }
    }
    static std::uint64_t stampOfWrite(std::uint64_t k) { return 1000 * k; }

    // The order of these members matters: installed takes clock by name and so must follow it, and
    // the buffer goes first on destruction, while the clock is still there.
    SteppingClock clock{1000, 1000};
    InstalledClock installed{clock};
    Buffer buffer{"local-wrapped"};
};

TEST_F(WrappedBuffer, TimeSearchAcrossTheWrap) {
    struct Case {
        const char* what;
        std::uint64_t time;
        int slot;
        std::uint64_t record;  // 0: no record
    };
    // A time between two stamps selects the older record: 129500 gives write 129 in slot 0, and
    // 128500 gives write 128 in slot 127, across the physical end of the ring. Times below 3000 or
    // above 130000 lie outside. Time 0 is no stamp but a request for slot 0, which holds write 129
    // by now rather than the oldest record.
    const Case cases[] = {
        {"stamp of the 3rd write", stampOfWrite(3), 2, 3},
        {"between the 129th and 130th", stampOfWrite(129) + 500, 0, 129},
        {"between the 128th and 129th", stampOfWrite(128) + 500, 127, 128},
        {"exactly the 128th", stampOfWrite(128), 127, 128},
        {"the newest stamp", stampOfWrite(130), 1, 130},
        {"earlier than the oldest", stampOfWrite(3) - 1, kTimeOutsideBuffer, 0},
        {"later than the newest", stampOfWrite(130) + 1, kTimeOutsideBuffer, 0},
        {"newest", kNewestTime, 1, 130},
        {"first slot", 0, 0, 129},
    };
    for (const Case& c : cases) {
        std::uint64_t actual = 0;
        // The search alone is checked before the read, so a wrong slot can be told apart from a
        // wrong copy.
        EXPECT_EQ(buffer.searchRequiredTime(c.time, &actual), c.slot) << c.what;
        Record out{};
        const int read = buffer.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), c.time, nullptr);
        EXPECT_EQ(read, c.record != 0 ? 0 : -1) << c.what;
        if (c.record != 0) {
            EXPECT_EQ(out.value, c.record) << c.what;
            EXPECT_EQ(out.check, ~c.record) << c.what;
        }
    }
    const auto* header = buffer.header();
    // 130 % 128 = 2: writeIndex names the slot to be written next, not the newest one.
    EXPECT_EQ(header->writeIndex, 2);
    std::int64_t firstSlot = 0;
    OffsetSizeCalc::getDataBlobOffsetSize(128, firstSlot);
    const auto* slot1 = reinterpret_cast<const SlotHead*>(reinterpret_cast<const std::uint8_t*>(header) + firstSlot +
                                                          slotStride(sizeof(Record)));
    // Sequences count from 0 and go on across the wrap, so the 130th write carries 129 although it
    // sits in slot 1.
    EXPECT_EQ(slot1->sequence, 129u);
}

TEST_F(WrappedBuffer, ActualTimeReported) {
    std::uint64_t actual = 0;
    Record out{};
    // Asking for 50001 must report 50000, the stamp of the record found and not the time asked
    // for.
    ASSERT_EQ(buffer.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), stampOfWrite(50) + 1,
                                    &actual),
              0);
    EXPECT_EQ(actual, stampOfWrite(50));
    ASSERT_EQ(buffer.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), kNewestTime, &actual), 0);
    EXPECT_EQ(actual, stampOfWrite(130));
    actual = 9;
    ASSERT_EQ(buffer.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), 0, &actual), 0);
    // A first-slot read succeeds without reporting a time, so the marker 9 stays; callers can't
    // take the output as set just because the result is 0.
    EXPECT_EQ(actual, 9u);
}

TEST(Buffer, NewestReadAfterAFullRoundTakesTheLastSlot) {
    SteppingClock clock;
    InstalledClock installed(clock);
    Buffer buffer("local-round");
    ASSERT_EQ(buffer.create(0, sizeof(Record), 4, "Local"), 0);
    for (std::uint64_t k = 1; k <= 4; ++k) {
        buffer.writeData(bytes(recordOf(k)));
    }
    // Four writes into four slots bring writeIndex back to 0. The newest slot is then the one
    // before it, modulo 4, which is 3; a plain writeIndex - 1 would give -1.
    EXPECT_EQ(buffer.header()->writeIndex, 0);
    EXPECT_EQ(buffer.searchRequiredTime(kNewestTime, nullptr), 3);
}

TEST(Buffer, BeforeTheWrapAnEarlyTimeFindsNoRecord) {
    // Slots after the newest were never written: they hold no record for any time.
    SteppingClock clock(5000, 1000);
    InstalledClock installed(clock);
    Buffer buffer("local-early");
    ASSERT_EQ(buffer.create(0, sizeof(Record), 8, "Local"), 0);
    buffer.writeData(bytes(recordOf(1)));
    buffer.writeData(bytes(recordOf(2)));
    Record out{};
    // The stamps are 5000 and 6000. 100 lies before both and must not match one of the six
    // unwritten slots, while 5500 falls between them and yields the first record.
    EXPECT_EQ(buffer.searchRequiredTime(100, nullptr), kTimeOutsideBuffer);
    EXPECT_EQ(buffer.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), 100, nullptr), -1);
    EXPECT_EQ(buffer.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), 5500, nullptr), 0);
    EXPECT_EQ(out.value, 1u);
}

TEST_F(SharedBufferTest, AReaderObjectSearchesOnlyNewestAndFirst) {
    SteppingClock clock;
    InstalledClock installed(clock);
    Buffer writer(name_);
    ASSERT_EQ(writer.create(0, sizeof(Record), 8, "Shared"), 0);
    writer.writeData(bytes(recordOf(1)));
    writer.writeData(bytes(recordOf(2)));

    // A second object on the same block stands for the process that does not write.
    Buffer reader(name_);
    ASSERT_EQ(reader.create(0, sizeof(Record), 8, "Shared"), 0);
    Record out{};
    std::uint64_t actual = 99;
    // A search by stamp works only in the object that wrote the records; this one has written
    // none, so even a plausible time is refused.
    EXPECT_EQ(reader.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), 12345, &actual), -1);
    ASSERT_EQ(reader.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), kNewestTime, &actual), 0);
    EXPECT_EQ(out.value, 2u);
    // The newest read succeeds but sets the time to 0, replacing the 99, so a reader can't learn
    // the stamp this way.
    EXPECT_EQ(actual, 0u);
    ASSERT_EQ(reader.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), 0, nullptr), 0);
    EXPECT_EQ(out.value, 1u);
}

TEST_F(SharedBufferTest, JoiningALiveBlockKeepsItsData) {
    Buffer writer(name_);
    ASSERT_EQ(writer.create(0, sizeof(Record), 8, "Shared"), 0);
    for (std::uint64_t k = 1; k <= 3; ++k) {
        writer.writeData(bytes(recordOf(k)));
    }
    Buffer joiner(name_);
    // The joiner asks for id 5, yet the header keeps the writer's 0: create() on a live block must
    // leave header, write index and records alone.
    ASSERT_EQ(joiner.create(5, sizeof(Record), 8, "Shared"), 0);
    EXPECT_EQ(joiner.dataExists(), 0);
    EXPECT_EQ(joiner.header()->writeIndex, 3);
    EXPECT_EQ(joiner.header()->bufferId, 0);
    Record out{};
    ASSERT_EQ(joiner.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), kNewestTime, nullptr), 0);
    EXPECT_EQ(out.value, 3u);

    writer.writeData(bytes(recordOf(4)));
    ASSERT_EQ(joiner.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), kNewestTime, nullptr), 0);
    EXPECT_EQ(out.value, 4u);

    // A node of this process that starts again takes over a ring its own process writes.
    writer.takeOverFromEndedWriter();
    joiner.takeOverFromEndedWriter();
    ASSERT_EQ(joiner.readDataByTime(reinterpret_cast<std::uint8_t*>(&out), kNewestTime, nullptr), 0);
    EXPECT_EQ(out.value, 4u);

    // A block of another shape under the same name is refused, not reinterpreted.
    Buffer otherShape(name_);
    // The live block has 16-byte elements in 8 slots, this request 8-byte elements in 16. Both use
    // a 64-byte stride, so the stride alone would not show the mismatch.
    EXPECT_EQ(otherShape.create(0, 8, 16, "Shared"), -1);
    EXPECT_FALSE(otherShape.hasBlock());
}

TEST(Buffer, RangeReads) {
    SteppingClock clock(1000, 1000);
    InstalledClock installed(clock);
    Buffer buffer("local-range");
    ASSERT_EQ(buffer.create(0, sizeof(Record), 8, "Local"), 0);
    // The range read takes no capacity, and count is purely a result, so the destination needs
    // room for kMaxRangeRecords whatever the ring holds.
    std::vector<Record> out(kMaxRangeRecords);
    auto* destination = reinterpret_cast<std::uint8_t*>(out.data());
    std::int32_t count = 1;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    // With no record written there is no newest stamp to report either.
    EXPECT_EQ(buffer.readDataByRange(destination, count, 0, kNewestTime, first, last), -1);

    for (std::uint64_t k = 1; k <= 3; ++k) {
        buffer.writeData(bytes(recordOf(k)));  // stamps 1000, 2000, 3000
    }
    // From stamp 0: no records, but the newest stamp is reported.
    EXPECT_EQ(buffer.readDataByRange(destination, count, 0, kNewestTime, first, last), -1);
    EXPECT_EQ(last, 3000u);
    EXPECT_EQ(first, 0u);
    // From a seen stamp: that record and all newer ones, oldest first.
    ASSERT_EQ(buffer.readDataByRange(destination, count, 1000, kNewestTime, first, last), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(first, 1000u);
    EXPECT_EQ(last, 3000u);
    EXPECT_EQ(out[0].value, 1u);
    EXPECT_EQ(out[2].value, 3u);
    // From a time between stamps: the first newer record.
    ASSERT_EQ(buffer.readDataByRange(destination, count, 1500, kNewestTime, first, last), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out[0].value, 2u);
    // Two invalid ranges: an end of 0, and a start later than the end.
    EXPECT_EQ(buffer.readDataByRange(destination, count, 0, 0, first, last), -1);
    EXPECT_EQ(buffer.readDataByRange(destination, count, 3000, 2000, first, last), -1);

    // Across the wrap, in time order.
    for (std::uint64_t k = 4; k <= 11; ++k) {
        buffer.writeData(bytes(recordOf(k)));
    }
    // Eleven writes into eight slots leave writes 4 to 11. From 5000 on that is 11 - 5 + 1 = 7
    // records, physically in slots 4 to 7 and then 0 to 2.
    ASSERT_EQ(buffer.readDataByRange(destination, count, 5000, kNewestTime, first, last), 0);
    EXPECT_EQ(count, 7);
    for (std::int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(out[static_cast<std::size_t>(i)].value, 5u + static_cast<std::uint64_t>(i));
    }
    // A lapped start: the read fails and reports the newest stamp.
    last = 0;
    // Stamp 2000 belonged to write 2, whose slot now holds write 10. last was cleared first, so
    // the 11000 must come from this call, and a caller can resume from it.
    EXPECT_EQ(buffer.readDataByRange(destination, count, 2000, kNewestTime, first, last), -1);
    EXPECT_EQ(last, 11000u);
}

TEST(Buffer, RangeReadsCopyAtMostTheNewest512) {
    SteppingClock clock(1000, 1000);
    InstalledClock installed(clock);
    Buffer buffer("local-600");
    ASSERT_EQ(buffer.create(0, sizeof(Record), 600, "Local"), 0);
    for (std::uint64_t k = 1; k <= 600; ++k) {
        buffer.writeData(bytes(recordOf(k)));
    }
    std::vector<Record> out(kMaxRangeRecords);
    std::int32_t count = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    ASSERT_EQ(buffer.readDataByRange(reinterpret_cast<std::uint8_t*>(out.data()), count, 1000,
                                     kNewestTime, first, last),
              0);
    // The range covers 600 records, but the copy keeps the newest 512, starting at 600 - 512 + 1 =
    // 89. The older ones are dropped without an error.
    EXPECT_EQ(count, 512);
    EXPECT_EQ(out.front().value, 89u);
    EXPECT_EQ(out.back().value, 600u);
}

TEST(Buffer, RangeReadsUnderAWriterAtFullSpeedHoldOnlyWholeRecordsInOrder) {
    // Four slots: a range that reaches back to the slot being written is overtaken often.
    Buffer buffer("local-range-flood");
    ASSERT_EQ(buffer.create(0, sizeof(PeerRecord), 4, "Local"), 0);
    constexpr std::uint64_t kWrites = 200'000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint64_t k = 1; k <= kWrites; ++k) {
            const PeerRecord record = PeerRecord::of(k);
            buffer.writeData(reinterpret_cast<const std::uint8_t*>(&record));
        }
        done = true;
    });
    // A failed assertion leaves the test early; the writer is still joined.
    struct Joiner {
        std::thread& thread;
        ~Joiner() { thread.join(); }
    } joiner{writer};
    std::vector<PeerRecord> out(kMaxRangeRecords);
    std::uint64_t from = 0;
    std::uint64_t newestSeen = 0;
    // done alone is not enough, since the writer may finish before its last records have been
    // read; the loop goes on until write 200000 has been seen.
    while (!done || newestSeen < kWrites) {
        std::int32_t count = 0;
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        const int result = buffer.readDataByRange(reinterpret_cast<std::uint8_t*>(out.data()), count,
                                                  from, kNewestTime, first, last);
        // A failed read can still report the newest stamp. Moving from up to it gets the reader
        // past the initial 0 and past a start that has been overwritten; 0 means nothing was
        // reported.
        if (last != 0) {
            from = last;
        }
        if (result != 0) {
            continue;
        }
        ASSERT_GE(count, 1);
        for (std::int32_t i = 0; i < count; ++i) {
            const PeerRecord& record = out[static_cast<std::size_t>(i)];
            ASSERT_TRUE(record.whole());
            // The next range starts at the last stamp seen, so its first record may repeat the
            // previous one, hence newestSeen without + 1. Within a range the numbers must strictly
            // rise.
            ASSERT_GE(record.words[0], i == 0 ? newestSeen : out[static_cast<std::size_t>(i) - 1].words[0] + 1);
        }
        newestSeen = out[static_cast<std::size_t>(count) - 1].words[0];
    }
}

TEST(Buffer, WriteCallbacksRunInOrderAndStopAtEight) {
    Buffer buffer("local-callbacks");
    ASSERT_EQ(buffer.create(0, sizeof(Record), 4, "Local"), 0);
    struct Call {
        int who;
        std::int32_t bufferId;
        std::uint64_t sequence;
    };
    std::vector<Call> calls;
    // The ninth registration also returns 0, yet its callback never runs: two writes give 2 * 8 =
    // 16 calls, not 18.
    for (int who = 0; who < 9; ++who) {
        EXPECT_EQ(buffer.setWriteCallback(nullptr,
                                          [&calls, who](NodeThread*, std::int32_t id, std::uint64_t s) {
                                              calls.push_back({who, id, s});
                                          }),
                  0);
    }
    buffer.writeData(bytes(recordOf(1)));
    buffer.writeData(bytes(recordOf(2)));
    ASSERT_EQ(calls.size(), 16u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(calls[i].who, static_cast<int>(i));
        // The sequence passed to callbacks is 1 for the first write, while the slot of that write
        // stores 0.
        EXPECT_EQ(calls[i].sequence, 1u);
        EXPECT_EQ(calls[8 + i].sequence, 2u);
    }
}

TEST(BuffMng, IdsHandlesAndDestruction) {
    BuffMng manager;
    Buffer* a = manager.createBuffer(sizeof(Record), 4, "A:test:0", "Local");
    Buffer* b = manager.createBuffer(sizeof(Record), 4, "B:test:0", "Local");
    EXPECT_EQ(a->bufferId(), 0);
    EXPECT_EQ(b->bufferId(), 1);
    // Creating an existing name returns the same buffer and uses up no id.
    EXPECT_EQ(manager.createBuffer(sizeof(Record), 4, "A:test:0", "Local"), a);

    DataHandle* handle = manager.getDataHandle("A:test:0");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(manager.getDataHandle("A:test:0"), handle);
    EXPECT_EQ(manager.getDataHandle("missing"), nullptr);
    a->writeData(bytes(recordOf(8)));
    EXPECT_EQ(handle->dataExists(), 0);

    EXPECT_EQ(manager.destroyBuffer("A:test:0"), 0);
    // Destroying an unknown name counts as success, so callers needn't check first.
    EXPECT_EQ(manager.destroyBuffer("unknown"), 0);
    Record out{};
    // The handle outlives its buffer: it stays valid to call and fails with -1 until a buffer of
    // that name exists again.
    EXPECT_EQ(handle->readDataByTime(reinterpret_cast<std::uint8_t*>(&out), kNewestTime, nullptr), -1);
    EXPECT_EQ(handle->dataExists(), -1);

    Buffer* c = manager.createBuffer(sizeof(Record), 4, "A:test:0", "Local");
    // Ids are not reused: 0 belonged to the destroyed buffer and 1 to B, so the new one gets 2.
    // The old handle is attached to it and starts out empty.
    EXPECT_EQ(c->bufferId(), 2);
    EXPECT_EQ(manager.getDataHandle("A:test:0"), handle);
    EXPECT_EQ(handle->dataExists(), -1);
    c->writeData(bytes(recordOf(9)));
    ASSERT_EQ(handle->readDataByTime(reinterpret_cast<std::uint8_t*>(&out), kNewestTime, nullptr), 0);
    EXPECT_EQ(out.value, 9u);

    // A callback needs both parts; the handle comes back either way.
    int called = 0;
    // The thread is null, so nothing gets registered, unlike Buffer::setWriteCallback, which
    // accepts a null thread. The returned handle therefore doesn't prove that a callback is in
    // place.
    EXPECT_EQ(manager.setWriteCallback("B:test:0", nullptr, [&](NodeThread*, std::int32_t, std::uint64_t) {
        ++called;
    }),
              manager.getDataHandle("B:test:0"));
    b->writeData(bytes(recordOf(1)));
    EXPECT_EQ(called, 0);
}

}  // namespace
