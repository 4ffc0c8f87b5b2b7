/*
 * Fixes the byte layout of NodeResult, the texts and codes NodeResultBuilder gives it, and what
 * NodeIF answers to queries a node does not override. The layout tests look at raw memory: one
 * status byte, three zero bytes, a four-byte code at offset 4 and a 512-byte message at offset 8,
 * 520 bytes in all. Changing a field's size or order therefore breaks them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "middleware/node_if.hpp"
#include "middleware/node_result.hpp"

namespace {

using vaxo::zorq::xr_recognizer_node_if::NodeIF;
using vaxo::zorq::xr_recognizer_node_if::NodeResult;
using vaxo::zorq::xr_recognizer_node_if::NodeResultBuilder;
using vaxo::zorq::xr_recognizer_node_if::NodeStatus;

// Copies the whole object, padding included, so comparisons also catch padding bytes that were not
// zeroed. The string's length is the struct's size, which lets them check that too.
std::string rawBytes(const NodeResult& result) {
    std::string bytes(sizeof result, '\0');
    std::memcpy(bytes.data(), &result, sizeof result);
    return bytes;
}

TEST(NodeResult, DefaultIsAllZero) {
    EXPECT_EQ(rawBytes(NodeResult{}), std::string(520, '\0'));
}

// 511 characters are the most that fit with the closing NUL: the text fills offsets 8 to 518 and
// the NUL takes 519, the last byte.
TEST(NodeResult, LongestTextKeepsItsNulAndZeroPadding) {
    const std::string text(511, 'x');
    const NodeResult result(NodeStatus::Error, -1, text);
    const std::string bytes = rawBytes(result);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 2);
    EXPECT_EQ(bytes.substr(1, 3), std::string(3, '\0'));
    std::int32_t code = 0;
    std::memcpy(&code, bytes.data() + 4, 4);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(bytes.substr(8, 511), text);
    EXPECT_EQ(bytes[519], '\0');
}

TEST(NodeResult, ShortTextLeavesTheRestOfTheFieldZero) {
    const NodeResult result(NodeStatus::NotYet, 1, "abc");
    const std::string bytes = rawBytes(result);
    EXPECT_EQ(bytes.substr(8, 3), "abc");
    EXPECT_EQ(bytes.substr(11), std::string(520 - 11, '\0'));
}

TEST(NodeResult, OverlongTextIsCutToTheField) {
    const NodeResult result(NodeStatus::Error, -1, std::string(600, 'y'));
    EXPECT_EQ(result.text(), std::string(511, 'y'));
    EXPECT_EQ(result.message[511], '\0');

    // The tag counts against the same room.
    const NodeResult tagged = NodeResultBuilder("[tag] ").error(std::string(600, 'z'));
    // The tag's six characters leave 505 of the 511 for the text.
    EXPECT_EQ(tagged.text(), "[tag] " + std::string(505, 'z'));
}

TEST(NodeResultBuilder, PutsTheTagInFrontWithTheFixedStatusAndCode) {
    const NodeResultBuilder builder("[ose-camera-node] ");
    struct Case {
        NodeResult result;
        NodeStatus status;
        std::int32_t code;
        const char* message;
    };
    for (const Case& c : {
             Case{builder.success(), NodeStatus::Success, 0, "[ose-camera-node] Success"},
             Case{builder.notYet("no frame"), NodeStatus::NotYet, 1, "[ose-camera-node] no frame"},
             Case{builder.error("open failed"), NodeStatus::Error, -1,
                  "[ose-camera-node] open failed"},
         }) {
        EXPECT_EQ(c.result.status, c.status);
        EXPECT_EQ(c.result.code, c.code);
        EXPECT_EQ(c.result.text(), c.message);
    }
}

// A node that implements only what every node must.
class MinimalNode : public NodeIF {
public:
    // MinimalNode can be instantiated only while these six overrides cover all of NodeIF's pure
    // virtual methods.
    NodeResult onStart() override { return {}; }
    NodeResult onStop() override { return {}; }
    NodeResult onInputDataUpdated(const char*, const std::uint8_t*, std::int32_t) override {
        return {};
    }
    NodeResult onOutputData(const char*, std::uint8_t*, bool*) override { return {}; }
    NodeResult onReset() override { return {}; }
    NodeResult getOutputDataSize(const char*, std::int32_t*) override { return {}; }
};

TEST(NodeIF, DefaultQueriesAreUnsupportedAndTouchNothing) {
    MinimalNode node;
    NodeIF& asInterface = node;
    EXPECT_FALSE(asInterface.DoesSupportGetQueryData("display-name"));
    EXPECT_FALSE(asInterface.DoesSupportSetQueryData("enable-stereo"));

    std::uint8_t destination[16];
    // A nonzero fill, so that even a default that merely cleared the buffer would be noticed.
    std::memset(destination, 0x5C, sizeof destination);
    const NodeResult got = asInterface.GetDataWithQuery("display-name", destination,
                                                        sizeof destination);
    // The result is the same all-zero one as a default NodeResult and not an Error, so a caller
    // learns that a query is unsupported from DoesSupportGetQueryData.
    EXPECT_EQ(rawBytes(got), std::string(520, '\0'));
    for (std::uint8_t b : destination) EXPECT_EQ(b, 0x5C);

    const std::int32_t value = 1;
    EXPECT_EQ(rawBytes(asInterface.SetDataWithQuery("enable-stereo", &value, sizeof value)),
              std::string(520, '\0'));
}

}  // namespace
