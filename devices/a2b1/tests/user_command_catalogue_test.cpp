// The command catalogue as a table, and the decodings of reply payloads.
#include <a2b1/user_command_catalogue.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qxz::ga_dev::xrd_usbutil {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The catalogue's own summary: 43 ids, 38 readable, 29 writable with a value, 5 without data,
// 72 members.
TEST(UserCommandCatalogue, TableAgreesWithItsStatedShape) {
    // Sets collapse the rows that share an id, so these count distinct ids. The totals fit
    // together: 38 reads, 29 writes with a value and 5 without data make the 72 rows.
    std::set<std::uint8_t> ids, readable, writableWithValue, dataLess;
    std::set<std::string_view> names;
    for (const auto& m : kUserCommandMembers) {
        ids.insert(m.id);
        names.insert(m.name);
        if (m.access == Access::Read) readable.insert(m.id);
        if (m.access == Access::Write && !m.dataLess()) writableWithValue.insert(m.id);
        if (m.dataLess()) dataLess.insert(m.id);
        // Comparing addresses, not contents, exposes duplicates: two rows with the same id and
        // direction would share one lookup result, and one of them would fail here.
        EXPECT_EQ(FindUserCommand(m.id, m.access), &m) << m.name << ": one row per id and direction";
    }
    EXPECT_EQ(ids.size(), 43u);
    EXPECT_EQ(readable.size(), 38u);
    EXPECT_EQ(writableWithValue.size(), 29u);
    EXPECT_EQ(dataLess, (std::set<std::uint8_t>{32, 42, 43, 47, 50}));
    EXPECT_EQ(std::size(kUserCommandMembers), 72u);
    // As many distinct names as rows means no name is used twice.
    EXPECT_EQ(names.size(), 72u);
}

TEST(UserCommandCatalogue, RowsWithArgumentsAndSpecialPayloads) {
    // These ids address one of several values: a read sends only the selector, while a write sends
    // the selector and the new value together.
    for (std::uint8_t id : {12, 13, 53}) {
        EXPECT_EQ(FindUserCommand(id, Access::Read)->request, RequestEncoding::Selector);
        EXPECT_EQ(FindUserCommand(id, Access::Read)->reply, ReplyDecoding::U16);
        EXPECT_EQ(FindUserCommand(id, Access::Write)->request, RequestEncoding::Pair);
    }
    EXPECT_EQ(FindUserCommand(9, Access::Read)->request, RequestEncoding::Zero);
    EXPECT_EQ(FindUserCommand(61, Access::Read)->request, RequestEncoding::Block);
    // A lookup is by id and direction, so an id that exists in one direction still gives null for
    // the other. Id 32, for example, is in the table as a command without data but has no read
    // row.
    EXPECT_EQ(FindUserCommand(61, Access::Write), nullptr);
    EXPECT_EQ(FindUserCommand(32, Access::Read), nullptr);
    EXPECT_EQ(FindUserCommand(26, Access::Read), nullptr);
}

TEST(UserCommandCatalogue, RequestPayloadEncodings) {
    // None and Zero ignore the argument and send a fixed byte each; 0x1234 is passed to show that
    // none of it leaks into the payload.
    EXPECT_EQ(EncodeRequestPayload(RequestEncoding::None, 0x1234), (Bytes{0xFF}));
    EXPECT_EQ(EncodeRequestPayload(RequestEncoding::Zero, 0x1234), (Bytes{0x00}));
    EXPECT_EQ(EncodeRequestPayload(RequestEncoding::Value, 0x0014), (Bytes{0x14}));
    EXPECT_EQ(EncodeRequestPayload(RequestEncoding::Selector, 0x0002), (Bytes{0x02}));
    // Two-byte payloads go low byte first. For a pair the selector is the low byte, so 0x1E01
    // means selector 1 with value 30.
    EXPECT_EQ(EncodeRequestPayload(RequestEncoding::Pair, 0x1E01), (Bytes{0x01, 0x1E}));
    EXPECT_EQ(EncodeRequestPayload(RequestEncoding::Block, 0x0102), (Bytes{0x02, 0x01}));
}

TEST(UserCommandCatalogue, IntegerDecodings) {
    // The first byte is the lowest: 1 + 2 * 256 + 3 * 65536 = 197121. The all-ones case shows that
    // the value is unsigned.
    EXPECT_EQ(DecodeUint24(Bytes{0x01, 0x02, 0x03}), 197121);
    EXPECT_EQ(DecodeUint24(Bytes{0xFF, 0xFF, 0xFF}), 16777215);
    EXPECT_EQ(DecodeUint16(Bytes{0x2C, 0x01}), 300);
    EXPECT_EQ(DecodeUint16(Bytes{0x80, 0x00}), 128);
}

// The first byte is returned as it is. The second is a signed whole number, and the top bit of the
// third adds a half, also to negative values: 0xF5 is -11, so F5 80 gives -10.5. Halves are exact
// in binary, so plain equality is enough.
TEST(UserCommandCatalogue, HalfStepDecoding) {
    struct Case {
        Bytes payload;
        HalfStepReading expected;
    };
    const Case cases[] = {
        {{0x00, 0x19, 0x80}, {0, 25.5}}, {{0x00, 0xFF, 0x00}, {0, -1.0}}, {{0x00, 0x80, 0x00}, {0, -128.0}},
        {{0x00, 0x7F, 0x80}, {0, 127.5}}, {{0x07, 0x00, 0x00}, {7, 0.0}},
        {{0x00, 0xF5, 0x80}, {0, -10.5}},  // the low seven bits carry nothing
        {{0x00, 0xF5, 0xFF}, {0, -10.5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeHalfStep9(c.payload), c.expected) << c.expected.value;
    }
}

TEST(UserCommandCatalogue, TextAndBlockDecodings) {
    // A text shorter than its field is filled up with zeros.
    const Text9 version = DecodeText<9>(Bytes{0x31, 0x2E, 0x30});
    EXPECT_EQ(version, (Text9{'1', '.', '0', 0, 0, 0, 0, 0, 0}));
    const Text9 full = DecodeText<9>(Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'});
    // A full field leaves no room for a terminator, so the string must be built from the array's
    // bounds and not from a pointer.
    EXPECT_EQ(std::string(full.begin(), full.end()), "ABCDEFGHI");  // no terminating zero
    const Text7 serial = DecodePayload<ReplyDecoding::Text7>(Bytes{'S', 'N', '0', '0', '0', '4', '2'});
    EXPECT_EQ(std::string(serial.begin(), serial.end()), "SN00042");

    Bytes block(128);
    // The values fall from 255 to 128 without repeating, so a swapped or shifted byte would show
    // in the comparison.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(255 - i);
    const CalibrationBlock decoded = DecodeBlock128(block);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), block.begin()));
}

TEST(UserCommandCatalogue, ReplyLengthRules) {
    struct Case {
        ReplyDecoding decoding;
        PayloadLengthRule rule;
    };
    // Only Text9 accepts a range of lengths, 1 to 9, matching the zero filling of short texts; for
    // the other decodings a reply must have one exact length.
    const Case cases[] = {
        {ReplyDecoding::U8, {1, 1}},      {ReplyDecoding::U16, {2, 2}},     {ReplyDecoding::U24, {3, 3}},
        {ReplyDecoding::HalfStep, {3, 3}}, {ReplyDecoding::Text9, {1, 9}},  {ReplyDecoding::Text13, {13, 13}},
        {ReplyDecoding::Text7, {7, 7}},   {ReplyDecoding::Block128, {128, 128}}, {ReplyDecoding::Ack, {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplyLengthRule(c.decoding).min, c.rule.min);
        EXPECT_EQ(ReplyLengthRule(c.decoding).max, c.rule.max);
    }
}

}  // namespace
}  // namespace qxz::ga_dev::xrd_usbutil
