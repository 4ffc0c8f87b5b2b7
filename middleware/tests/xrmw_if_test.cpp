/*
 * Drives the slot-based Xrm functions through their public calls, without a device. Graphs live in
 * a process-wide table of slots, so the fixture empties the whole table after each test and then
 * unlinks the blocks of the graph ids that its helper recorded. The tests cover how slots are
 * assigned, how bad indexes are refused, and how a data handle is obtained, written and read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "middleware/runtime/product_identity.hpp"
#include "middleware/xrmw_if.hpp"
#include "platform/os/process.hpp"
#include "support/middleware_test_support.hpp"

namespace {

using namespace vaxo::zorq::middleware;

class Xrm : public ::testing::Test {
protected:
    void SetUp() override {
        vaxo::zorq::viewcore::SetProductId("Deviceless");
        vaxo::zorq::viewcore::RememberCallerProcess(
            static_cast<std::uint32_t>(vaxo::platform::currentProcessId()));
    }
    void TearDown() override {
        // Walks all slots, whether used or not, and ignores the results, because empty slots
        // simply return -1.
        for (std::int32_t slot = 0; slot < kMaxGraphs; ++slot) {
            XrmBufferDiscard(slot);
            XrmNodeGraphDestroy(slot);
        }
        for (const std::int32_t id : ids_) {
            middleware_test::unlinkGraphBlocks("Deviceless", id);
        }
    }
    std::int32_t create(std::int32_t offset) {
        const std::int32_t id = base_ + offset;
        // Recorded before the call, so that TearDown cleans up for this id even when creation
        // fails.
        ids_.push_back(id);
        // -7 is not a valid slot, so an output that was never written shows up in the caller's
        // comparison.
        std::int32_t slot = -7;
        EXPECT_EQ(XrmNodeGraphCreate(id, "", "Deviceless", &slot), 0);
        return slot;
    }
    // Multiplying by 10 reserves ten consecutive ids for each test, so offsets must stay within 0
    // to 9.
    std::int32_t base_ = middleware_test::uniqueGraphId() * 10;
    std::vector<std::int32_t> ids_;
};

TEST_F(Xrm, SlotsAreHandedOutLowestFirstAndReused) {
    EXPECT_EQ(create(0), 0);
    EXPECT_EQ(create(1), 1);
    EXPECT_EQ(create(2), 2);
    EXPECT_EQ(XrmGraphCount(), 3);
    EXPECT_EQ(XrmNodeGraphDestroy(0), 0);
    EXPECT_EQ(XrmGraphCount(), 2);
    // Slot 0 is the lowest free one again, and the graph in slot 1 keeps its place and id.
    EXPECT_EQ(create(3), 0);
    EXPECT_EQ(XrmGraph(1)->graphId(), base_ + 1);
    EXPECT_EQ(create(4), 3);
    std::int32_t slot = -7;
    // Slots 0 to 3 are now taken, so creation fails and leaves the output untouched.
    EXPECT_EQ(XrmNodeGraphCreate(base_ + 5, "", "Deviceless", &slot), -1);
    EXPECT_EQ(slot, -7);
    EXPECT_EQ(XrmNodeGraphDestroy(2), 0);
    EXPECT_EQ(create(6), 2);
}

TEST_F(Xrm, InvalidIndexesFailEverywhere) {
    create(0);
    DataHandle* handle = nullptr;
    // One index below the range, one above it, and one inside it whose slot is empty.
    for (const std::int32_t slot : {-1, 4, 1}) {
        EXPECT_EQ(XrmBufferRequire(slot, nullptr, 0), -1) << slot;
        EXPECT_EQ(XrmBufferDiscard(slot), -1) << slot;
        EXPECT_EQ(XrmBufferStopOutput(slot), -1) << slot;
        EXPECT_EQ(XrmBufferDataExists(slot, nullptr, 0), -1) << slot;
        EXPECT_EQ(XrmGetDataHandle(slot, "HeadPose", &handle), -1) << slot;
        EXPECT_EQ(XrmNodeGraphDestroy(slot), -1) << slot;
    }
    EXPECT_EQ(XrmGraphCount(), 1);
}

TEST_F(Xrm, HandlesAndReads) {
    const std::int32_t slot = create(0);
    ASSERT_EQ(XrmBufferRequire(slot, nullptr, 0), 0);
    // Starts as a non-null dummy so that the lookup of an unknown name must actively clear it.
    DataHandle* handle = reinterpret_cast<DataHandle*>(0x1);
    EXPECT_EQ(XrmGetDataHandle(slot, "Foo", &handle), -1);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(XrmGetDataHandle(slot, "DisplaySpec", &handle), 0);
    ASSERT_NE(handle, nullptr);

    std::uint8_t destination[20];
    std::memset(destination, 0x5a, sizeof destination);
    // Nothing has been written yet, so the read fails and must leave the destination's fill
    // pattern in place.
    EXPECT_EQ(XrmBufferReadDataByTime(handle, destination, kNewestTime, nullptr), -1);
    EXPECT_EQ(destination[0], 0x5a);
    EXPECT_EQ(XrmBufferDataExists(slot, nullptr, 0), 0);

    // The first byte is 7 and the rest are zero, which differs from the 0x5a fill and so proves
    // that the read copied the record.
    const std::uint8_t record[20] = {7};
    handle->buffer()->writeData(record);
    EXPECT_EQ(XrmBufferReadDataByTime(handle, destination, kNewestTime, nullptr), 0);
    EXPECT_EQ(destination[0], 7);
    EXPECT_EQ(XrmBufferReadDataByTime(nullptr, destination, kNewestTime, nullptr), -1);
    EXPECT_EQ(XrmBufferStopOutput(slot), 0);
    EXPECT_EQ(XrmBufferDiscard(slot), 0);
}

}  // namespace
