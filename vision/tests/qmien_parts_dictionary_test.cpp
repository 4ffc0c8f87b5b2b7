// Relocation of the classic engine's parts and check dictionaries on designed blocks: every
// table pointer set from the block's own sizes, once, and damaged blocks refused.
#include "qmien_dictionary.hpp"
#include "vision_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using vision_test::DictionaryBlock;

constexpr size_t kBody = 32;

struct PartsLayout {
    size_t records, head, nodes, stageTable, stage, calibration;
};

// One part classifier of one node whose single stage has `type`, two yaw bins.
DictionaryBlock parts_block(int32_t type, PartsLayout& at) {
    DictionaryBlock b("PART", "PD33");
    b.i32(32);  // patch width and height
    b.i32(32);
    b.i32(1);  // one classifier
    b.pad(4 + 8);
    b.floats({-0.1f, -0.1f, 1.2f, 1.2f});  // patch placement
    b.i32(2);  // yaw bins
    b.pad(4 + 8);
    b.f32(0.3f);  // bin half-width
    b.pad(4);
    b.floats({-0.4f, 0.4f});
    at.records = b.size();
    b.i32('<');
    b.floats({-1, 1, -1, 1, 0.1f, 0.1f, 0.4f, 0.4f, 0.5f, 0.5f});  // angle ranges, region, factors
    for (int32_t v : {0, 0, 32, 32}) b.i32(v);                     // search window
    b.floats({1.0f, 0.841f, 0.5f});                                  // scan scales
    at.head = b.size();
    for (int32_t v : {1, 8, 8, 6}) b.i32(v);  // one node, 8 x 8 window, face size 6
    b.pad(16);
    b.f32(10);
    b.i32(0);
    b.pad(8);
    at.nodes = b.size();
    b.pad(40);
    at.stageTable = b.size();
    b.pad(8);
    at.stage = b.size();
    b.pad(8);
    b.i32(type);
    b.i32(1);  // one element
    b.i32(0);
    b.pad(4 + 8);
    b.pad(16);  // the element (type 8), offsets 0 inside the window
    at.calibration = b.size();
    b.i32(2);
    b.pad(4 + 16);
    b.floats({0, 1, 10, 90});
    return b;
}

TEST(QMienPartsDictionary, RelocationPointsEveryTableAndHappensOnce) {
    PartsLayout at{};
    DictionaryBlock b = parts_block(8, at);
    uint8_t* block = b.finish();
    uint8_t* body = nullptr;
    ASSERT_EQ(qmien::RelocatePartsDictionary(block, &body), kMienSuccess);
    EXPECT_EQ(body, block + kBody);
    EXPECT_EQ(b.pointer_at(kBody + 48), block + kBody + 64);  // yaw bin centres
    EXPECT_EQ(b.pointer_at(kBody + 16), block + at.records);
    EXPECT_EQ(b.pointer_at(at.head + 16), block + at.nodes);
    EXPECT_EQ(b.pointer_at(at.head + 24), block + at.stageTable);
    EXPECT_EQ(b.pointer_at(at.stageTable), block + at.stage);
    EXPECT_EQ(b.pointer_at(at.stage + 24), block + at.stage + 32);
    EXPECT_EQ(b.pointer_at(at.head + 40), block + at.calibration);
    EXPECT_EQ(b.pointer_at(at.calibration + 8), block + at.calibration + 24);
    EXPECT_EQ(b.pointer_at(at.calibration + 16), block + at.calibration + 32);
    EXPECT_EQ(b.i32_at(16), 1);
    // Relocated once: a second call does not walk the tables again.
    std::memset(block + at.stage + 8, 0xff, 4);
    EXPECT_EQ(qmien::RelocatePartsDictionary(block, &body), kMienSuccess);
}

TEST(QMienPartsDictionary, FaceStageTypesAndDamagedBlocksAreRefused) {
    PartsLayout at{};
    DictionaryBlock face_type = parts_block(1, at);  // a face dictionary's type, not a part's
    uint8_t* body = nullptr;
    EXPECT_EQ(qmien::RelocatePartsDictionary(face_type.finish(), &body), kMienBadDictionary);
    EXPECT_EQ(face_type.i32_at(16), 0);

    DictionaryBlock mismatch = parts_block(8, at);
    uint8_t* block = mismatch.finish();
    const int32_t wrong = mismatch.i32_at(4) - 4;
    std::memcpy(block + 4, &wrong, 4);
    EXPECT_EQ(qmien::RelocatePartsDictionary(block, &body), kMienBadDictionary);
    EXPECT_EQ(mismatch.pointer_at(kBody + 48), nullptr);  // not modified

    DictionaryBlock face_kind("FACE", "PD33");
    face_kind.pad(64);
    EXPECT_EQ(qmien::RelocatePartsDictionary(face_kind.finish(), &body), kMienBadDictionary);
    EXPECT_EQ(qmien::RelocatePartsDictionary(nullptr, &body), kMienBadDictionary);
}

// A check block of m components in d dimensions; a "CHK1" body overlays the head from offset 20.
DictionaryBlock check_block(const std::string& format, int32_t m, int32_t d, size_t missing_floats = 0) {
    DictionaryBlock b("PART", format.c_str());
    const size_t g = format == "CHK1" ? 20 : 32;
    b.pad(g + 40 - b.size());
    const float threshold = -2.5f;
    b.set(g, &m, 4);
    b.set(g + 4, &d, 4);
    b.set(g + 32, &threshold, 4);
    const size_t floats = static_cast<size_t>(m) * d + static_cast<size_t>(m) * d * d + m - missing_floats;
    b.pad(4 * floats);
    return b;
}

TEST(QMienCheckDictionary, BodiesAtTheirOffsetsAndMixtureLimits) {
    uint8_t* body = nullptr;
    DictionaryBlock second = check_block("CHK2", 2, 3);
    uint8_t* block = second.finish();
    ASSERT_EQ(qmien::RelocateCheckDictionary(block, &body), kMienSuccess);
    EXPECT_EQ(body, block + 32);
    EXPECT_EQ(second.pointer_at(32 + 8), block + 32 + 40);                 // means
    EXPECT_EQ(second.pointer_at(32 + 16), block + 32 + 40 + 4 * 6);        // precisions
    EXPECT_EQ(second.pointer_at(32 + 24), block + 32 + 40 + 4 * (6 + 18));  // constants
    EXPECT_EQ(second.i32_at(16), 1);

    struct Case {
        const char* what;
        const char* format;
        int32_t m, d;
        size_t missing;
        qMienResult expected;
    };
    const Case cases[] = {
        {"first format, body at 20", "CHK1", 8, 10, 0, kMienSuccess},
        {"third format", "CHK3", 1, 1, 0, kMienSuccess},
        {"nine components", "CHK2", 9, 2, 0, kMienBadDictionary},
        {"eleven dimensions", "CHK2", 1, 11, 0, kMienBadDictionary},
        {"constants past the end", "CHK3", 2, 2, 1, kMienBadDictionary},
        {"unknown format", "CHK4", 1, 1, 0, kMienBadDictionary},
    };
    for (const Case& c : cases) {
        DictionaryBlock b = check_block(c.format, c.m, c.d, c.missing);
        EXPECT_EQ(qmien::RelocateCheckDictionary(b.finish(), &body), c.expected) << c.what;
    }
    DictionaryBlock first = check_block("CHK1", 1, 2);
    uint8_t* first_block = first.finish();
    ASSERT_EQ(qmien::RelocateCheckDictionary(first_block, &body), kMienSuccess);
    EXPECT_EQ(body, first_block + 20);
    EXPECT_EQ(first.pointer_at(20 + 8), first_block + 20 + 40);
}

}  // namespace
