// Message records and query frames: exact sizes, and a reader that refuses every malformed
// block a peer could send.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "middleware/ipc/channel_names.hpp"
#include "middleware/ipc/query_frame.hpp"
#include "middleware/ipc/query_key_sizes.hpp"
#include "middleware/ipc/runtime_message.hpp"

namespace vaxo::zorq::viewcore {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the value's bytes in the machine's own order, so the width of the argument decides how
// much is overwritten: a std::uint64_t replaces eight bytes, a std::uint32_t four. Nothing checks
// bounds; offset + sizeof value must stay within b.
template <typename T>
void put(Bytes& b, std::size_t offset, T value) {
    std::memcpy(b.data() + offset, &value, sizeof value);
}

// Key and value take 1 + 3 = 4 of the frame's 36 bytes, which leaves 32 fixed ones; the message
// puts another 32 around it, 36 + 32 = 68. The payload, key and value are views into block, so
// block must outlive m and q.
TEST(IpcFrames, SetQueryAndItsMessageHaveTheStatedSizes) {
    const Bytes value = {1, 2, 3};
    const Bytes frame = buildSetQuery("k", value);
    EXPECT_EQ(frame.size(), 36u);
    const Bytes block = BuildRuntimeMessage(RuntimeMessageType::Data, 1234, 5678, frame.size(), frame.data());
    ASSERT_EQ(block.size(), 68u);

    const ParsedRuntimeMessage m = parseRuntimeMessage(block);
    ASSERT_TRUE(m.ok()) << describe(m.error);
    EXPECT_EQ(m.type, RuntimeMessageType::Data);
    EXPECT_EQ(m.processId, 1234u);
    EXPECT_EQ(m.threadId, 5678u);
    const ParsedQuery q = parseQueryFrame(m.payload);
    ASSERT_TRUE(q.ok()) << describe(q.error);
    EXPECT_EQ(q.kind, QueryKind::Set);
    EXPECT_EQ(q.key, "k");
    EXPECT_EQ(Bytes(q.value.begin(), q.value.end()), value);
}

// The text is 11 + 1 + 8 = 20 characters and its NUL makes textLength 21. The record is 16 header
// bytes, those 21 and 7 more, 44 in all.
TEST(IpcFrames, OutputDataListOfTwoNames) {
    const Bytes record = buildOutputDataList({"DisplaySpec", "HeadPose"});
    ASSERT_EQ(record.size(), 44u);
    OutputDataList header;
    std::memcpy(&header, record.data(), sizeof header);
    EXPECT_EQ(header.count, 2u);
    EXPECT_EQ(header.textLength, 21u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 16)), "DisplaySpec,HeadPose");

    const Bytes frame = buildOutputDataListQuery({"DisplaySpec", "HeadPose"});
    const ParsedQuery q = parseQueryFrame(frame);
    ASSERT_TRUE(q.ok()) << describe(q.error);
    EXPECT_EQ(q.kind, QueryKind::OutputDataList);
    EXPECT_EQ(q.dataNames, (std::vector<std::string>{"DisplaySpec", "HeadPose"}));
    EXPECT_EQ(q.dataListText, "DisplaySpec,HeadPose");
}

TEST(IpcFrames, GetQueryCarriesTheAnswerLength) {
    // The frame is a temporary that dies with this statement, so the key and value views in q
    // dangle afterwards; the checks below read only plain values.
    const ParsedQuery q = parseQueryFrame(buildGetQuery("stub-head-pose", 28));
    ASSERT_TRUE(q.ok()) << describe(q.error);
    EXPECT_EQ(q.kind, QueryKind::Get);
    EXPECT_EQ(q.answerLength, 28u);
}

// GetChannelBaseNames takes no argument and builds on what SetChannelBaseNames stored, so the
// setter has to come first. MakeChannelName puts no separator before its last argument, which is
// why the base names end in a colon and display-name runs into its 0.
TEST(IpcFrames, ChannelNames) {
    SetChannelBaseNames("MORV-A1");
    const ChannelBaseNames names = GetChannelBaseNames();
    EXPECT_EQ(names.server, "runtime-server:MORV-A1:");
    EXPECT_EQ(names.client, "runtime-client:MORV-A1:");
    EXPECT_EQ(names.clientAck, "runtime-client-ack:MORV-A1:");
    EXPECT_EQ(names.serverAck, "runtime-server-ack:MORV-A1:");
    EXPECT_EQ(MakeChannelName(names.server, 1234, 5678, 0), "runtime-server:MORV-A1:0:1234-5678");
    EXPECT_EQ(MakeChannelName(names.server, 0, 0, 3), "runtime-server:MORV-A1:3:0-0");
    EXPECT_EQ(MakeChannelName("display-name", 1234, 5678, 0), "display-name0:1234-5678");
}

struct MessageCase {
    const char* name;
    Bytes block;
    MessageError expected;
};

// Keeps the block as long as its actual payload demands and changes only the size field at offset
// 16. With claimed 5 and actual 4 the block has 32 + 4 = 36 bytes while its header calls for 37.
Bytes messageWithPayloadSize(std::uint64_t claimed, std::size_t actual, RuntimeMessageType type) {
    Bytes b = BuildRuntimeMessage(type, 1, 2, actual, nullptr);
    put(b, 16, claimed);
    return b;
}

// Starts from a keep-alive, which needs no payload, so that the type is the only thing wrong.
Bytes messageWithType(std::uint32_t type) {
    Bytes b = BuildRuntimeMessage(RuntimeMessageType::KeepAlive, 1, 2, 0, nullptr);
    put(b, 0, type);
    return b;
}

TEST(IpcFrames, MalformedMessagesAreRefused) {
    Bytes trailer = BuildRuntimeMessage(RuntimeMessageType::Data, 1, 2, 4, "abcd");
    trailer.back() = 1;
    const std::uint8_t exclusive = 1;
    // The rows also fix the order of the checks: 24 zero bytes carry type 0 too, yet must be
    // reported as too short. A payloadSize of 2^64-1 tests the arithmetic, because adding the 32
    // fixed bytes to it in 64 bits wraps round to 31.
    const MessageCase cases[] = {
        {"empty", {}, MessageError::ShorterThanHeader},
        {"truncated header", Bytes(10, 0), MessageError::ShorterThanHeader},
        {"header without trailer", Bytes(24, 0), MessageError::ShorterThanHeader},
        {"payloadSize 2^64-1", messageWithPayloadSize(~0ull, 0, RuntimeMessageType::Data), MessageError::PayloadSizeMismatch},
        {"payloadSize one more", messageWithPayloadSize(5, 4, RuntimeMessageType::Data), MessageError::PayloadSizeMismatch},
        {"payloadSize one less", messageWithPayloadSize(3, 4, RuntimeMessageType::Data), MessageError::PayloadSizeMismatch},
        {"trailer not zero", trailer, MessageError::TrailerNotZero},
        {"type 0", messageWithType(0), MessageError::UnknownType},
        {"type 7", messageWithType(7), MessageError::UnknownType},
        {"type 99", messageWithType(99), MessageError::UnknownType},
        {"type 2^32-1", messageWithType(~0u), MessageError::UnknownType},
        {"keep-alive with payload", BuildRuntimeMessage(RuntimeMessageType::KeepAlive, 1, 2, 1, &exclusive),
         MessageError::PayloadWrongForType},
        {"connect without its byte", BuildRuntimeMessage(RuntimeMessageType::Connect, 1, 2, 0, nullptr),
         MessageError::PayloadWrongForType},
        {"stop with payload", BuildRuntimeMessage(RuntimeMessageType::Stop, 1, 2, 1, &exclusive),
         MessageError::PayloadWrongForType},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(parseRuntimeMessage(c.block).error, c.expected) << c.name;
    }
    // The byte that keep-alive and stop refuse is required by connect, so the refusals above come
    // from the pairing of type and payload.
    EXPECT_TRUE(parseRuntimeMessage(BuildRuntimeMessage(RuntimeMessageType::Connect, 1, 2, 1, &exclusive)).ok());
}

struct QueryCase {
    const char* name;
    Bytes frame;
    QueryError expected;
};

// The frame really carries 8 key bytes and 4 value bytes, 12 in all. Lengths of 13 and 0 therefore
// overrun at the key, 8 and 5 overrun at the value, and 8 and 3 leave one byte unclaimed, which is
// refused too.
Bytes frameWithLengths(std::uint64_t keyLength, std::uint64_t valueLength) {
    Bytes b = buildSetQuery("some-key", Bytes(4, 7));
    put(b, 8, keyLength);
    put(b, 16, valueLength);
    return b;
}

// Writes both numbers unchecked, so they may contradict the text. The terminator must lie within
// textLength: "AB" with length 2 is refused although a zero from the 7 spare bytes follows it.
Bytes dataListFrame(std::uint64_t count, std::uint64_t textLength, const std::string& text) {
    Bytes record(16 + text.size() + 7, 0);
    put(record, 0, count);
    put(record, 8, textLength);
    std::memcpy(record.data() + 16, text.data(), text.size());
    return buildQueryFrame(QueryKind::OutputDataList, kOutputDataListKey, record);
}

TEST(IpcFrames, MalformedQueriesAreRefused) {
    Bytes kind0 = buildSetQuery("k", Bytes(1, 0));
    kind0[0] = 0;
    Bytes kind4 = kind0;
    kind4[0] = 4;
    // The explicit length keeps all three characters; built from the literal alone, the key would
    // end at the NUL and become a plain "a".
    const std::string withNul("a\0b", 3);
    // Rows are kept right in all but the tested respect: "A,,B" splits into three parts and claims
    // 3, so only the empty name is left to refuse. A fixed size must be met exactly, so for
    // stub-head-pose, which has 28, an answer length of 12 is refused as AnswerTooLarge although
    // it is smaller.
    const QueryCase cases[] = {
        {"truncated header", Bytes(20, 0), QueryError::ShorterThanHeader},
        {"key length 2^64-1", frameWithLengths(~0ull, 4), QueryError::KeyBeyondPayload},
        {"key length one beyond", frameWithLengths(13, 0), QueryError::KeyBeyondPayload},
        {"value length 2^64-1", frameWithLengths(8, ~0ull), QueryError::ValueBeyondPayload},
        {"value length beyond", frameWithLengths(8, 5), QueryError::ValueBeyondPayload},
        {"key and value short of payload", frameWithLengths(8, 3), QueryError::FrameSizeMismatch},
        {"kind 0", kind0, QueryError::UnknownKind},
        {"kind 4", kind4, QueryError::UnknownKind},
        {"empty key", buildSetQuery("", Bytes(1, 0)), QueryError::EmptyKey},
        {"NUL in key", buildSetQuery(withNul, Bytes(1, 0)), QueryError::KeyNotText},
        {"set value of the wrong size", buildSetQuery("stub-head-pose", Bytes(27, 0)), QueryError::ValueSizeWrongForKey},
        {"set value too large", buildSetQuery("unknown-key", Bytes(kMaxQueryValueSize + 1, 0)),
         QueryError::ValueSizeWrongForKey},
        {"get value not 8 bytes", buildQueryFrame(QueryKind::Get, "k", Bytes(4, 0)), QueryError::GetValueNotEight},
        {"get answer 2^64-1", buildGetQuery("unknown-key", ~0ull), QueryError::AnswerTooLarge},
        {"get answer of the wrong size", buildGetQuery("stub-head-pose", 12), QueryError::AnswerTooLarge},
        {"data list under another key", buildQueryFrame(QueryKind::OutputDataList, "k", buildOutputDataList({"A"})),
         QueryError::DataListKeyWrong},
        {"data list count wrong", dataListFrame(3, 4, std::string("A,B\0", 4)), QueryError::DataListMalformed},
        {"data list text length beyond", dataListFrame(1, 40, std::string("A\0", 2)), QueryError::DataListMalformed},
        {"data list text length 2^64-1", dataListFrame(1, ~0ull, std::string("A\0", 2)), QueryError::DataListMalformed},
        {"data list without NUL", dataListFrame(1, 2, "AB"), QueryError::DataListMalformed},
        {"data list with an empty name", dataListFrame(3, 5, std::string("A,,B\0", 5)), QueryError::DataListMalformed},
        {"data list record too short", buildQueryFrame(QueryKind::OutputDataList, kOutputDataListKey, Bytes(8, 0)),
         QueryError::DataListMalformed},
    };
    for (const QueryCase& c : cases) {
        EXPECT_EQ(parseQueryFrame(c.frame).error, c.expected) << c.name;
    }
}

TEST(IpcFrames, KeySizeTable) {
    // Pairs must be unique, not keys: stub-head-pose is listed for Set and for Get, and a second
    // entry for one pair would leave its size ambiguous.
    std::set<std::pair<std::string_view, QueryKind>> seen;
    for (const QueryKeySize& entry : kQueryKeySizes) {
        EXPECT_TRUE(seen.insert({entry.key, entry.kind}).second) << entry.key;
        EXPECT_NE(entry.kind, QueryKind::OutputDataList);
    }
    EXPECT_EQ(fixedQueryValueSize(QueryKind::Set, "stub-head-pose"), 28u);
    EXPECT_EQ(fixedQueryValueSize(QueryKind::Get, "stub-head-pose"), 28u);
    EXPECT_EQ(fixedQueryValueSize(QueryKind::Get, "zkt-camera-image-info"), 12u);
    EXPECT_EQ(fixedQueryValueSize(QueryKind::Get, "zkt-set-logging-folder-path"), 496u);
    EXPECT_EQ(fixedQueryValueSize(QueryKind::Get, "wn-shader-param"), 100u);
    EXPECT_EQ(fixedQueryValueSize(QueryKind::Set, "ga-display-factory-reset"), 1u);
    EXPECT_EQ(fixedQueryValueSize(QueryKind::Set, "ga-force-90degree-also-pose"), 1u);
    // An empty result means no fixed size for this kind of query, not for the key as a whole:
    // zkt-set-logging-folder-path has 496 bytes for Get and none for Set.
    EXPECT_FALSE(fixedQueryValueSize(QueryKind::Get, "zkt-camera-image-data"));
    EXPECT_FALSE(fixedQueryValueSize(QueryKind::Set, "zkt-set-logging-folder-path"));
    EXPECT_FALSE(fixedQueryValueSize(QueryKind::Get, "not-a-key"));
}

// Random damage to valid blocks: whatever the reader accepts must lie inside the block.
TEST(IpcFrames, DamagedBlocksNeverReadOutsideThemselves) {
    const Bytes frames[] = {buildSetQuery("stub-head-pose", Bytes(28, 9)), buildGetQuery("ga-display-eotf", 4),
                            buildOutputDataListQuery({"DisplaySpec", "HeadPose", "LenticularLensSpec"})};
    // The standard fixes the sequence of mt19937 for a given seed, so a failing round comes back
    // on the next run. Plain % keeps that property, which the standard distributions do not
    // promise.
    std::mt19937 random(1234);
    for (const Bytes& frame : frames) {
        const Bytes block = BuildRuntimeMessage(RuntimeMessageType::Data, 1, 2, frame.size(), frame.data());
        for (int round = 0; round < 3000; ++round) {
            Bytes damaged = block;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
            }
            // Cuts about a quarter of the blocks to between 0 and size - 1 bytes. This has to
            // follow the edits, whose % would divide by zero on an empty block.
            if (random() % 4 == 0) {
                damaged.resize(random() % damaged.size());
            }
            // A private copy lets the sanitizer catch a read past the end.
            auto copy = std::make_unique<std::uint8_t[]>(damaged.size());
            // Shrinking a vector keeps its capacity, so an overrun of damaged could go unnoticed;
            // this allocation ends exactly at the last byte.
            std::memcpy(copy.get(), damaged.data(), damaged.size());
            const std::span<const std::uint8_t> bytes(copy.get(), damaged.size());
            const ParsedRuntimeMessage m = parseRuntimeMessage(bytes);
            if (!m.ok()) {
                continue;
            }
            ASSERT_GE(m.payload.data(), bytes.data());
            ASSERT_LE(m.payload.data() + m.payload.size(), bytes.data() + bytes.size());
            const ParsedQuery q = parseQueryFrame(m.payload);
            if (q.ok()) {
                // The bounds are those of the payload, not of the block, so a value that runs on
                // into the message trailer fails as well.
                ASSERT_GE(reinterpret_cast<const std::uint8_t*>(q.key.data()), m.payload.data());
                ASSERT_LE(q.value.data() + q.value.size(), m.payload.data() + m.payload.size());
            }
        }
    }
}

}  // namespace
}  // namespace vaxo::zorq::viewcore
