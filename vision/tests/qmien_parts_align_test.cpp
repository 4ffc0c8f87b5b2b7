// Parts alignment of the classic engine on drawn faces whose eyes, nose and mouth are dark dots
// at known places: designed dictionaries whose classifiers fire on a dot at their window's
// centre, scanned over the rotated, halved patch, with and without the geometry check.
#include "qmien_dictionary.hpp"
#include "qmien_parts_check.hpp"
#include "vision/qmien.hpp"
#include "vision_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using vision_test::DictionaryBlock;

constexpr int32_t kPatch = 64, kWindow = 8;
constexpr uint8_t kBackground = 200, kDot = 30;
constexpr float kTolerance = 2.5f / kPatch;

// Face-box positions of the four parts of the drawn face (upright).
constexpr float kParts[4][2] = {{0.3f, 0.35f}, {0.7f, 0.35f}, {0.5f, 0.6f}, {0.5f, 0.8f}};
constexpr int32_t kLetters[4] = {'<', '=', '&', '>'};

struct Classifier {
    int32_t letter;
    int32_t searchLeft, searchTop, searchWidth, searchHeight;
    float calibratedAt50 = 0.5f;  // the value a window of score 50 reports
    float a3Min = -1, a3Max = 1;
};

// Search windows that hold one part each on the upright 64 x 64 patch.
std::vector<Classifier> four_classifiers() {
    return {{'<', 0, 8, 32, 24}, {'=', 32, 8, 32, 24}, {'&', 8, 30, 48, 16}, {'>', 8, 44, 48, 20}};
}

// A "PART"/"PD33" block: patch = face box, one yaw bin (0, half-width 0.5), and per classifier
// an 8 x 8 window whose single type 8 stage scores 50 when the window centre is 100 darker
// than its corner and rejects it otherwise.
DictionaryBlock parts_dictionary(const std::vector<Classifier>& classifiers) {
    DictionaryBlock b("PART", "PD33");
    b.i32(kPatch);
    b.i32(kPatch);
    b.i32(static_cast<int32_t>(classifiers.size()));
    b.pad(4 + 8);
    b.floats({0, 0, 1, 1});
    b.i32(1);
    b.pad(4 + 8);
    b.f32(0.5f);
    b.pad(4);
    b.f32(0);
    const float centre = 4.5f / kWindow;  // the centre of pixel (4, 4), where the pair looks
    for (const Classifier& c : classifiers) {
        b.i32(c.letter);
        b.floats({c.a3Min, c.a3Max, -1, 1, 0, 0, 1, 1, centre, centre});
        for (int32_t v : {c.searchLeft, c.searchTop, c.searchWidth, c.searchHeight}) b.i32(v);
        b.floats({1.0f, 0.841f, 1.0f});  // one scale
        for (int32_t v : {1, kWindow, kWindow, kWindow}) b.i32(v);
        b.pad(16);
        b.f32(1);  // score scale
        b.i32(0);
        b.pad(8);
    }
    for (size_t i = 0; i < classifiers.size(); ++i) {
        b.pad(40);     // the node: a leaf without children
        b.pad(8);      // stage pointer
        b.pad(8);      // class identity
        b.i32(8);      // double threshold with rejection
        b.i32(1);
        b.i32(0);      // bias
        b.pad(4 + 8);
        const uint16_t pair[2] = {0, 4 * kWindow + 4};
        b.put(pair, 4);
        const int16_t weights_thresholds[4] = {50, 0, 100, 300};
        b.put(weights_thresholds, 8);
        b.i32(10);  // rejection level
    }
    for (const Classifier& c : classifiers) {
        b.i32(2);
        b.pad(4 + 16);
        b.floats({0, 100, 0, c.calibratedAt50 * 2});
    }
    return b;
}

// A "PART"/"CHK2" block of one component centred on `mean`, precision 1000 on the
// diagonal: a combination passes (threshold -1) only within about 0.04 of the mean.
DictionaryBlock check_dictionary(const std::array<float, 10>& mean, float threshold) {
    DictionaryBlock b("PART", "CHK2");
    b.i32(1);
    b.i32(10);
    b.pad(24);
    b.f32(threshold);
    b.pad(4);
    for (float v : mean) b.f32(v);
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 10; ++c) b.f32(r == c ? 1000.0f : 0.0f);
    }
    b.f32(0);
    return b;
}

// The features the check computes for an upright, frontal face with these parts.
std::array<float, 10> upright_features(const float (&p)[4][2]) {
    return {p[1][0] - p[0][0], p[1][1] - p[0][1], p[2][0] - p[0][0], p[2][1] - p[0][1],
            p[3][0] - p[0][0], p[3][1] - p[0][1], 0, 0, 0, 0};
}

struct DrawnFace {
    int32_t size;  // the image is size x size, the face box its central half
    std::vector<uint8_t> pixels;
    qMienFaceRecord face;
    float expected[4][2];  // face-box positions of the drawn parts
};

// Parts turned by `turn` about the box centre the way the patch sampler turns back by the
// face's first angle.
DrawnFace draw_face(int32_t size, float turn) {
    DrawnFace d{size, std::vector<uint8_t>(static_cast<size_t>(size) * size, kBackground),
                {0.25f, 0.25f, 0.5f, 0.5f, turn, 0, 0, 0.9f}, {}};
    const float box = size * 0.5f, radius = 2.5f * size / 128.0f, ct = std::cos(turn), st = std::sin(turn);
    for (int k = 0; k < 4; ++k) {
        const float lx = (kParts[k][0] - 0.5f) * box, ly = (kParts[k][1] - 0.5f) * box;
        const float x = size * 0.5f + lx * ct + ly * st, y = size * 0.5f - lx * st + ly * ct;
        d.expected[k][0] = (x - size * 0.25f) / box;
        d.expected[k][1] = (y - size * 0.25f) / box;
        for (int py = 0; py < size; ++py) {
            for (int px = 0; px < size; ++px) {
                if (std::hypot(px + 0.5f - x, py + 0.5f - y) <= radius) d.pixels[static_cast<size_t>(py) * size + px] = kDot;
            }
        }
    }
    return d;
}

int64_t align16(int64_t v) { return (v + 15) / 16 * 16; }

// The buffer the entry point requires: part nodes, reduced image, patch, wide strip, scanner
// level, raw windows.
int32_t work_size(int32_t width, int32_t height) {
    const int64_t reduced = (int64_t{width} * height / 3 + 7) / 8 * 8;
    const int64_t strip = align16(4 * ((int64_t{kPatch} + 19) * kWindow + kPatch) + 80);
    return static_cast<int32_t>(8192 + reduced + 2 * align16(kPatch * kPatch) + strip + 2560);
}

struct Aligned {
    qMienResult result;
    int32_t count;
    std::array<qMienPartRecord, 4> parts;
};

Aligned align(const DrawnFace& d, void* parts, void* check, int32_t workBytes = 0) {
    std::vector<uint8_t> work(static_cast<size_t>(workBytes ? workBytes : work_size(d.size, d.size)));
    Aligned a{0, -1, {}};
    a.parts.fill({9, 9, 9, 9});
    a.result = qMienPartsAlign(d.pixels.data(), d.size, d.size, d.size, parts, check, 1, 1, &d.face, a.parts.data(), 4,
                               &a.count, work.data(), static_cast<int32_t>(work.size()));
    return a;
}

void expect_drawn_parts(const Aligned& a, const DrawnFace& d, float value) {
    ASSERT_EQ(a.result, kMienSuccess);
    ASSERT_EQ(a.count, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.parts[k].id, k + 1);
        // Within 2.5 patch pixels of the drawn dot: the best window merges only with its
        // neighbours, which biases the point by up to the scan step.
        EXPECT_NEAR(a.parts[k].x, d.expected[k][0], kTolerance) << "part " << k + 1;
        EXPECT_NEAR(a.parts[k].y, d.expected[k][1], kTolerance) << "part " << k + 1;
        EXPECT_FLOAT_EQ(a.parts[k].confidence, value) << "part " << k + 1;
    }
}

TEST(QMienPartsAlign, FindsTheDrawnPartsOnTurnedAndLargeFaces) {
    struct Case {
        const char* what;
        int32_t size;
        float turn;
    };
    // 512 pixels: the 256-pixel box is cut out and halved once before sampling.
    const Case cases[] = {
        {"upright", 128, 0}, {"turned", 128, 0.35f}, {"turned back", 128, -0.3f}, {"halved", 512, 0}, {"halved turned", 512, -0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DictionaryBlock parts = parts_dictionary(four_classifiers());
        const DrawnFace d = draw_face(c.size, c.turn);
        expect_drawn_parts(align(d, parts.finish(), nullptr), d, 0.5f);
    }
}

TEST(QMienPartsAlign, PointsOfOnePartFromTwoYawRangesBlendByTheYawInTheBin) {
    struct Case {
        float yaw;
        float value;  // 0.5 from the first classifier, 1.0 from the second
    };
    // At the bin's lower edge the earlier point is kept, at its upper edge the later one.
    for (const Case& c : {Case{-0.5f, 0.5f}, Case{0, 0.75f}, Case{0.5f, 1.0f}}) {
        std::vector<Classifier> classifiers = four_classifiers();
        Classifier twin = classifiers[0];
        twin.calibratedAt50 = 1.0f;
        classifiers.push_back(twin);
        DictionaryBlock parts = parts_dictionary(classifiers);
        DrawnFace d = draw_face(128, 0);
        d.face.angle3 = c.yaw;
        const Aligned a = align(d, parts.finish(), nullptr);
        ASSERT_EQ(a.result, kMienSuccess) << c.yaw;
        EXPECT_EQ(a.count, 4) << "the twin's point replaced the first one's";
        EXPECT_NEAR(a.parts[0].confidence, c.value, 1e-5) << c.yaw;
        EXPECT_NEAR(a.parts[0].x, d.expected[0][0], kTolerance);
    }
}

TEST(QMienPartsAlign, TheCheckChoosesAnAcceptedCombinationOrNone) {
    const DrawnFace d = draw_face(128, 0);
    DictionaryBlock parts = parts_dictionary(four_classifiers());
    uint8_t* parts_block = parts.finish();

    DictionaryBlock accepting = check_dictionary(upright_features(kParts), -1.0f);
    expect_drawn_parts(align(d, parts_block, accepting.finish()), d, 0.5f);

    // A threshold no combination reaches: success with no parts and the slots cleared.
    DictionaryBlock refusing = check_dictionary(upright_features(kParts), 1.0f);
    const Aligned none = align(d, parts_block, refusing.finish());
    EXPECT_EQ(none.result, kMienSuccess);
    EXPECT_EQ(none.count, 0);
    for (const qMienPartRecord& p : none.parts) EXPECT_EQ(p.id, 0);
}

TEST(QMienPartsAlign, BadArgumentsDictionariesBuffersAndFaces) {
    DrawnFace d = draw_face(128, 0);
    DictionaryBlock parts = parts_dictionary(four_classifiers());
    uint8_t* block = parts.finish();
    DictionaryBlock check = check_dictionary(upright_features(kParts), -1.0f);
    DictionaryBlock damaged = parts_dictionary(four_classifiers());
    uint8_t* damaged_block = damaged.finish();
    damaged_block[0] = 'Q';
    std::vector<Classifier> outside = four_classifiers();
    outside[3].searchHeight = 21;  // one row below the patch
    DictionaryBlock past_patch = parts_dictionary(outside);
    DictionaryBlock check_damaged = check_dictionary(upright_features(kParts), -1.0f);
    uint8_t* check_damaged_block = check_damaged.finish();
    check_damaged_block[9] = 'X';

    const int32_t n = d.size, need = work_size(n, n);
    std::vector<uint8_t> work(static_cast<size_t>(need));
    struct Case {
        const char* what;
        const uint8_t* image;
        int32_t width, stride, minPatchX, minPatchY;
        void* parts;
        void* check;
        bool face, out, count;
        int32_t capacity, workSize;
        float faceWidth, yaw;
        qMienResult expected;
    };
    const uint8_t* img = d.pixels.data();
    const Case cases[] = {
        {"exact buffer", img, n, n, 1, 1, block, nullptr, true, true, true, 4, need, 0.5f, 0, kMienSuccess},
        {"exact buffer, checked", img, n, n, 1, 1, block, check.finish(), true, true, true, 4, need, 0.5f, 0,
         kMienSuccess},
        {"no image", nullptr, n, n, 1, 1, block, nullptr, true, true, true, 4, need, 0.5f, 0, kMienBadArgument},
        {"stride below width", img, n, n - 1, 1, 1, block, nullptr, true, true, true, 4, need, 0.5f, 0,
         kMienBadArgument},
        {"minPatchX 0", img, n, n, 0, 1, block, nullptr, true, true, true, 4, need, 0.5f, 0, kMienBadArgument},
        {"minPatchY above height", img, n, n, 1, n + 1, block, nullptr, true, true, true, 4, need, 0.5f, 0,
         kMienBadArgument},
        {"no face", img, n, n, 1, 1, block, nullptr, false, true, true, 4, need, 0.5f, 0, kMienBadArgument},
        {"no output", img, n, n, 1, 1, block, nullptr, true, false, true, 4, need, 0.5f, 0, kMienBadArgument},
        {"capacity 3", img, n, n, 1, 1, block, nullptr, true, true, true, 3, need, 0.5f, 0, kMienBadArgument},
        {"no count", img, n, n, 1, 1, block, nullptr, true, true, false, 4, need, 0.5f, 0, kMienBadArgument},
        {"damaged parts dictionary", img, n, n, 1, 1, damaged_block, nullptr, true, true, true, 4, need, 0.5f, 0,
         kMienBadDictionary},
        {"search window past the patch", img, n, n, 1, 1, past_patch.finish(), nullptr, true, true, true, 4, need,
         0.5f, 0, kMienBadDictionary},
        {"damaged check dictionary", img, n, n, 1, 1, block, check_damaged_block, true, true, true, 4, need, 0.5f, 0,
         kMienBadDictionary},
        {"one byte short", img, n, n, 1, 1, block, nullptr, true, true, true, 4, need - 1, 0.5f, 0,
         kMienWorkBufferError},
        {"no work", img, n, n, 1, 1, block, nullptr, true, true, true, 4, 0, 0.5f, 0, kMienWorkBufferError},
        {"face width 2.5", img, n, n, 1, 1, block, nullptr, true, true, true, 4, need, 2.5f, 0, kMienOutOfRange},
        {"yaw no classifier covers", img, n, n, 1, 1, block, nullptr, true, true, true, 4, need, 0.5f, 1.2f,
         kMienOutOfRange},
    };
    for (const Case& c : cases) {
        qMienFaceRecord face = d.face;
        face.width = c.faceWidth;
        face.angle3 = c.yaw;
        std::array<qMienPartRecord, 4> out;
        out.fill({9, 9, 9, 9});
        int32_t count = -1;
        const qMienResult r = qMienPartsAlign(c.image, c.width, n, c.stride, c.parts, c.check, c.minPatchX, c.minPatchY,
                                              c.face ? &face : nullptr, c.out ? out.data() : nullptr, c.capacity,
                                              c.count ? &count : nullptr, c.workSize ? work.data() : nullptr,
                                              c.workSize);
        EXPECT_EQ(r, c.expected) << c.what;
        if (r != kMienSuccess) {
            EXPECT_EQ(count, -1) << c.what << ": outputs are written only on success";
            EXPECT_EQ(out[0].id, 9) << c.what;
        }
    }
}

// Candidate lists where every entry but the one at `pass` sits far from its part's true place,
// each in its own direction, so that only the combination at `pass` matches the check's mean.
std::array<qmien::PartCandidates, 4> displaced_lists(int32_t entries, const std::array<int32_t, 4>& pass) {
    std::array<qmien::PartCandidates, 4> lists{};
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t i = 0; i < entries; ++i) {
            const float angle = 6.2831853f * next(), distance = 0.15f + 0.3f * next();
            const bool true_place = i == pass[static_cast<size_t>(k)];
            lists[static_cast<size_t>(k)].Push({kLetters[k], kParts[k][0] + (true_place ? 0 : distance * std::cos(angle)),
                                                kParts[k][1] + (true_place ? 0 : distance * std::sin(angle)),
                                                1.0f - 0.01f * static_cast<float>(i)});
        }
    }
    return lists;
}

TEST(QMienPartsCheck, CombinationSearchFindsShallowMatchesAndGivesUpAfter150) {
    DictionaryBlock check = check_dictionary(upright_features(kParts), -1.0f);
    uint8_t* block = check.finish();
    uint8_t* body = nullptr;
    ASSERT_EQ(qmien::RelocateCheckDictionary(block, &body), kMienSuccess);
    struct Case {
        const char* what;
        std::array<int32_t, 4> pass;
        bool found;
    };
    const Case cases[] = {
        {"the first entries", {0, 0, 0, 0}, true},
        {"second eye and mouth one down", {0, 1, 0, 1}, true},
        {"deep in every list", {9, 9, 9, 9}, false},
    };
    for (const Case& c : cases) {
        std::array<qmien::PartPoint, 4> chosen{};
        const bool found = qmien::SearchCombination(body, displaced_lists(12, c.pass), {0, 0, 0}, chosen);
        EXPECT_EQ(found, c.found) << c.what;
        if (!found) continue;
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(chosen[static_cast<size_t>(k)].x, kParts[k][0]) << c.what;
            EXPECT_FLOAT_EQ(chosen[static_cast<size_t>(k)].value,
                            1.0f - 0.01f * static_cast<float>(c.pass[static_cast<size_t>(k)]))
                << c.what;
        }
    }
}

}  // namespace
