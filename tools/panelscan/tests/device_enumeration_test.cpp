/*
 * Runs the count and fill functions over made-up display sources and compares the records they
 * write with expected ones. A Machine supplies the device tree, the MORV-A1 list and the mode; a
 * test sets these fields first and then calls the functions with its sources. Output arrays start
 * out filled with a marker byte, so the tests can see both what was written and where writing
 * stopped. The plain listing covers three models and a closing Deviceless record, while the
 * multi-display listing holds MORV-A2 displays and Deviceless.
 */
#include "device_enumeration.hpp"

#include "tree_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vaxo::zorq::panelscan {
namespace {

using namespace testing;

// Nonzero, so a record that was cleared to zero also counts as touched.
constexpr unsigned char kUntouched = 0xAB;

struct ExpectedRecord {
    std::int32_t index;
    std::string name;
    std::string productId;
    platform::MonitorRect rectA;
    platform::MonitorRect rectB;
};

// Carries the same rectangle twice, as there is no monitor whose position could differ from the
// primary one.
const ExpectedRecord kDeviceless{0, "", "Deviceless", kDevicelessRect, kDevicelessRect};

platform::MonitorRect rectOf(const std::int32_t (&r)[4]) { return {r[0], r[1], r[2], r[3]}; }

// The strings are built up to the first NUL, so whatever follows the terminator in the fixed-size
// fields is not compared. The product id is added to the other messages to show which record of a
// list failed.
void expectRecord(const DeviceEnumerationRecord& record, const ExpectedRecord& expected) {
    EXPECT_EQ(record.index, expected.index) << expected.productId;
    EXPECT_EQ(std::string(record.name), expected.name) << expected.productId;
    EXPECT_EQ(std::string(record.productId), expected.productId);
    EXPECT_EQ(rectOf(record.rectA), expected.rectA) << expected.productId;
    EXPECT_EQ(rectOf(record.rectB), expected.rectB) << expected.productId;
}

// Overwrites the records as raw bytes, which is valid only for trivially copyable record types.
template <class Record>
std::vector<Record> untouchedArray(std::size_t size) {
    std::vector<Record> records(size);
    std::memset(records.data(), kUntouched, records.size() * sizeof(Record));
    return records;
}

// Looks at the whole object representation, padding included, so a single changed byte is enough
// to report a write.
template <class Record>
bool isUntouched(const Record& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        if (bytes[i] != kUntouched) return false;
    }
    return true;
}

// Displays of every kind the test asks for, over a tree it describes.
struct Machine {
    platform::DeviceTreeSnapshot tree;
    std::vector<MorvA1Display> a1;
    std::int32_t multiDisplayMode = 0;
    // The lambdas capture this and read the fields when called, so a test can fill them in after
    // construction, but a Machine must not be copied or moved. Members are initialised in
    // declaration order, so discovery has to stay above sources, which uses it.
    DisplayDiscovery discovery{[this] { return tree; }};
    DisplaySources sources{[this] { return a1; }, discovery, [this] { return multiDisplayMode; }};
};

const MorvA1Display kA1{5, kBelow, kPrimary};

TEST(DeviceEnumeration, ListsOnlyDevicelessWithoutDisplays) {
    Machine m;
    std::uint64_t count = 0;
    ASSERT_EQ(CountDevices(m.sources, &count), kEnumerationOk);
    EXPECT_EQ(count, 1u);
    auto records = untouchedArray<DeviceEnumerationRecord>(2);
    ASSERT_EQ(FillDevices(m.sources, 1, records.data()), kEnumerationOk);
    expectRecord(records[0], kDeviceless);
    EXPECT_TRUE(isUntouched(records[1]));
}

TEST(DeviceEnumeration, ListsModelsInOrderAndDevicelessLast) {
    Machine m;
    m.a1 = {kA1};
    // The tree order is deliberately not the output order: MORV-B1 stands first here but comes
    // after MORV-A2 in the records.
    m.tree.monitors = {Monitor(kB1FriendlyName, "1", kLeft), Monitor("Office", "2", kPrimary),
                       Monitor(kA2FriendlyName, "3", kRight)};
    std::uint64_t count = 0;
    ASSERT_EQ(CountDevices(m.sources, &count), kEnumerationOk);
    EXPECT_EQ(count, 4u);

    // The MORV-A1 record keeps index 5 from its own source, while MORV-A2 and MORV-B1 are each
    // numbered from 0. The second rectangle is that of the primary monitor, here the Office one.
    const ExpectedRecord all[] = {{5, "", "MORV-A1", kBelow, kPrimary},
                                  {0, "", "MORV-A2", kRight, kPrimary},
                                  {0, "", "MORV-B1", kLeft, kPrimary},
                                  kDeviceless};
    // A smaller capacity cuts the list from the end.
    for (std::uint64_t capacity = 1; capacity <= 5; ++capacity) {
        auto records = untouchedArray<DeviceEnumerationRecord>(5);
        ASSERT_EQ(FillDevices(m.sources, capacity, records.data()), kEnumerationOk);
        // Four records exist, so capacity 1 writes the MORV-A1 record alone, and capacity 5 writes
        // four and leaves the fifth element as it was. Deviceless is the first to drop out when
        // space is short.
        const std::size_t written = std::min<std::size_t>(capacity, 4);
        for (std::size_t i = 0; i < written; ++i) expectRecord(records[i], all[i]);
        for (std::size_t i = written; i < records.size(); ++i) EXPECT_TRUE(isUntouched(records[i])) << i;
    }
}

TEST(DeviceEnumeration, NamesDisplaysOnlyWhenSeveralOfOneModelAreAttached) {
    Machine m;
    m.tree.monitors = {Monitor(kA2FriendlyName, "1", kPrimary), Monitor(kA2FriendlyName, "2", kRight),
                       Monitor(kB1FriendlyName, "3", kLeft)};
    auto records = untouchedArray<DeviceEnumerationRecord>(4);
    ASSERT_EQ(FillDevices(m.sources, 4, records.data()), kEnumerationOk);
    // Two MORV-A2 displays are attached, so both carry their desktop label; the single MORV-B1
    // gets an empty name although it is the third monitor. The index starts again at 0 for the
    // next model.
    expectRecord(records[0], {0, ": Display 1", "MORV-A2", kPrimary, kPrimary});
    expectRecord(records[1], {1, ": Display 2", "MORV-A2", kRight, kPrimary});
    expectRecord(records[2], {0, "", "MORV-B1", kLeft, kPrimary});
    expectRecord(records[3], kDeviceless);
}

TEST(DeviceEnumeration, RefusesANullArrayOrNoCapacity) {
    Machine m;
    m.tree.monitors = {Monitor(kA2FriendlyName, "1", kPrimary)};
    auto records = untouchedArray<DeviceEnumerationRecord>(1);
    auto multi = untouchedArray<MultiDisplayEnumerationRecord>(1);
    // A display is attached, so there would be records to write; the refusal comes from the
    // arguments alone, and the arrays must come back unchanged.
    EXPECT_EQ(FillDevices(m.sources, 0, records.data()), kEnumerationInvalidArgument);
    EXPECT_EQ(FillDevices(m.sources, 4, nullptr), kEnumerationInvalidArgument);
    EXPECT_EQ(FillMultiDisplayDevices(m.sources, 0, multi.data()), kEnumerationInvalidArgument);
    EXPECT_EQ(FillMultiDisplayDevices(m.sources, 4, nullptr), kEnumerationInvalidArgument);
    EXPECT_TRUE(isUntouched(records[0]));
    EXPECT_TRUE(isUntouched(multi[0]));
    EXPECT_EQ(CountDevices(m.sources, nullptr), kEnumerationInvalidArgument);
    EXPECT_EQ(CountMultiDisplayDevices(m.sources, nullptr), kEnumerationInvalidArgument);
}

TEST(MultiDisplayEnumeration, CarriesTheModeOnEveryRecordAtA552ByteStride) {
    Machine m;
    m.a1 = {kA1};
    m.multiDisplayMode = 3;
    // The MORV-B1 between the two MORV-A2 displays is left out of this listing but still takes a
    // desktop number. The second MORV-A2 therefore has index 1 and the label ": Display 3".
    m.tree.monitors = {Monitor(kA2FriendlyName, "1", kPrimary), Monitor(kB1FriendlyName, "2", kLeft),
                       Monitor(kA2FriendlyName, "3", kRight)};
    std::uint64_t count = 0;
    ASSERT_EQ(CountMultiDisplayDevices(m.sources, &count), kEnumerationOk);
    EXPECT_EQ(count, 3u);

    auto records = untouchedArray<MultiDisplayEnumerationRecord>(4);
    ASSERT_EQ(FillMultiDisplayDevices(m.sources, 4, records.data()), kEnumerationOk);
    const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
    // Reads the product ids at raw offsets instead of through the struct, which fixes the binary
    // layout: 552 bytes per record with the product id 260 bytes in. The second id is at 552 + 260
    // = 812, the third at 1104 + 260 = 1364.
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 552 + 260), "MORV-A2");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 2 * 552 + 260), "Deviceless");
    expectRecord(records[0].device, {0, ": Display 1", "MORV-A2", kPrimary, kPrimary});
    expectRecord(records[1].device, {1, ": Display 3", "MORV-A2", kRight, kPrimary});
    expectRecord(records[2].device, kDeviceless);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(records[i].multiDisplayMode, 3) << i;
    EXPECT_TRUE(isUntouched(records[3]));
}

TEST(MultiDisplayEnumeration, LeavesTheCallersModeOnALoneDevicelessRecord) {
    Machine m;
    m.multiDisplayMode = 2;
    // A MORV-B1 does not count for this listing, so Deviceless is the sole record.
    m.tree.monitors = {Monitor(kB1FriendlyName, "1", kPrimary)};
    std::uint64_t count = 0;
    ASSERT_EQ(CountMultiDisplayDevices(m.sources, &count), kEnumerationOk);
    EXPECT_EQ(count, 1u);

    auto records = untouchedArray<MultiDisplayEnumerationRecord>(2);
    // Set after the marker fill to a value that neither the fill nor the mode source (2) would
    // produce. With no MORV-A2 attached the mode field is not written, so 42 must survive a
    // successful call.
    records[0].multiDisplayMode = 42;
    ASSERT_EQ(FillMultiDisplayDevices(m.sources, 2, records.data()), kEnumerationOk);
    expectRecord(records[0].device, kDeviceless);
    EXPECT_EQ(records[0].multiDisplayMode, 42);
    EXPECT_TRUE(isUntouched(records[1]));
}

}  // namespace
}  // namespace vaxo::zorq::panelscan
