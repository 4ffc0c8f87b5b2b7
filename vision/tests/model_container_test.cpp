// Container round trips and the refusal of malformed containers before any allocation.
#include "vision/model_container.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

namespace {

using namespace qLumo;

// Writes one small sample container in memory and feeds it back to the reader through a string
// stream: whole, edited at chosen header offsets, cut short, and with random header damage. Good
// bytes must return the same parts, bad ones a result code, and whatever is accepted may not hold
// more bytes than the input did.
ModelContainer sample() {
    // The explicit length of 4 keeps the zero byte in the parameters; without it the string would
    // end after two bytes.
    return {"{\"nodes\":[]}", std::string("\x01\x02\x00\x03", 4), {"meta\ntype=3\n", std::string(192, '\x7f'), "labels\n"}};
}

qLumoResult read(const std::string& bytes, ModelContainer& out) {
    std::istringstream in(bytes);
    return ReadContainer(in, out);
}

TEST(ModelContainer, VersionTwoRoundTripKeepsSectionsInOrder) {
    const ModelContainer c = sample();
    const std::string bytes = WriteContainer(c, 2);
    EXPECT_EQ(bytes.size(), 64 + c.graphJson.size() + c.params.size() + 12 + 192 + 7);
    EXPECT_EQ(bytes.substr(0, 4), "TDUE");
    ModelContainer back;
    ASSERT_EQ(read(bytes, back), kSuccess);
    EXPECT_EQ(back.graphJson, c.graphJson);
    EXPECT_EQ(back.params, c.params);
    EXPECT_EQ(back.extraSections, c.extraSections);
}

TEST(ModelContainer, VersionOneHasNoExtraSections) {
    const std::string bytes = WriteContainer(sample(), 1);
    // Version 1 writes a 24-byte header and drops the sections: 24 + 12 + 4 = 40 bytes.
    EXPECT_EQ(bytes.size(), 24 + sample().graphJson.size() + 4);
    ModelContainer back;
    ASSERT_EQ(read(bytes, back), kSuccess);
    EXPECT_EQ(back.graphJson, sample().graphJson);
    EXPECT_TRUE(back.extraSections.empty());
}

TEST(ModelContainer, MalformedContainersAreRefused) {
    const std::string good = WriteContainer(sample(), 2);
    // Overwrites one 8-byte size in the header: offset 8 is the graph, 16 the parameters, and the
    // extra sections start at 24.
    auto with_u64 = [&](size_t offset, uint64_t v) {
        std::string b = good;
        std::memcpy(b.data() + offset, &v, 8);
        return b;
    };
    auto with_version = [&](uint32_t v) {
        std::string b = good;
        std::memcpy(b.data() + 4, &v, 4);
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        qLumoResult expected;
    };
    // In the wrap case the parameter size is 2^64 - 11, so header, graph and sections added to it
    // come round to 276, less than the 291 bytes present; a plain sum would let it pass.
    const Case cases[] = {
        {"empty", "", kStreamError},
        {"shorter than the version word", good.substr(0, 7), kStreamError},
        {"version 3", with_version(3), kUnsupportedModel},
        {"version 0", with_version(0), kUnsupportedModel},
        {"version 2 header cut short", good.substr(0, 40), kStreamError},
        {"graph size beyond the container", with_u64(8, uint64_t{1} << 62), kStreamError},
        {"parameter size beyond the container", with_u64(16, good.size()), kStreamError},
        {"sizes that wrap around", with_u64(16, ~uint64_t{0} - 10), kStreamError},
        {"extra section beyond the container", with_u64(24 + 16, 1000), kStreamError},
        {"payload cut short", good.substr(0, good.size() - 1), kStreamError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelContainer out;
        EXPECT_EQ(read(c.bytes, out), c.expected);
    }
}

}  // namespace

namespace {

// Random damage to a container never crashes the reader and never yields more bytes than it holds.
TEST(ModelContainer, DamagedContainersReadOrAreRefused) {
    std::mt19937 rng(5);
    const std::string good = WriteContainer(sample(), 2);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = good;
        // Only the 64-byte header is hit, where the version and sizes lie.
        for (int e = 0; e < 3; ++e) damaged[rng() % 64] = static_cast<char>(rng());
        if (rng() % 3 == 0) damaged.resize(rng() % damaged.size());
        ModelContainer out;
        // Either outcome is allowed, as damage may miss what the reader checks; only accepted data
        // is measured.
        if (read(damaged, out) == kSuccess) {
            size_t total = out.graphJson.size() + out.params.size();
            for (const auto& s : out.extraSections) total += s.size();
            ASSERT_LE(total, damaged.size());
        }
    }
}

}  // namespace
