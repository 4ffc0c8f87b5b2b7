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
using vision_test::DotPartsDictionary;
using vision_test::FourDotClassifiers;
using vision_test::kDotParts;
using vision_test::kPartLetters;

// Runs the parts aligner end to end on drawn faces, then its combination search alone. A drawn
// face carries its pixels, face record and expected part places; with finished dictionary blocks
// it goes through the align helper, which supplies the work buffer and pre-filled outputs, and the
// result is compared with the drawn places. The argument test calls the entry point directly so
// that it can vary one input at a time. The search test uses no image: it relocates a check block
// and searches invented candidate lists. Dictionary blocks stay in scope while their finished
// pointers are in use.
constexpr int32_t kPatch = vision_test::kDotPatch, kWindow = vision_test::kDotWindow;
constexpr uint8_t kBackground = 200;
constexpr float kTolerance = 2.5f / kPatch;

// A "PART"/"CHK2" block of one component centred on `mean`, precision 1000 on the
// diagonal: a combination passes (threshold -1) only within about 0.04 of the mean.
DictionaryBlock check_dictionary(const std::array<float, 10>& mean, float threshold) {
    DictionaryBlock b("PART", "CHK2");
    b.i32(1);
    b.i32(10);
    // Room for the three pointers that relocation fills in: means, precisions and constants. The
    // head is 4 + 4 + 24 + 4 + 4 = 40 bytes, and the means must start right after it.
    b.pad(24);
    b.f32(threshold);
    b.pad(4);
    for (float v : mean) b.f32(v);
    // The matrix is written in full, zeros included, because relocation finds the tables from the
    // counts: one component in ten dimensions takes 10 + 100 + 1 floats, so a shorter matrix would
    // put the constant past the end.
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 10; ++c) b.f32(r == c ? 1000.0f : 0.0f);
    }
    // The component's constant. With 0 here, a combination at the mean scores between -1 and 1,
    // the thresholds the tests use to accept and to refuse it.
    b.f32(0);
    return b;
}

// The features the check computes for an upright, frontal face with these parts.
std::array<float, 10> upright_features() {
    // The first six values are the x and y offsets of parts 1 to 3 from part 0, so they stay the
    // same when the whole face moves. The last four are 0 for this pose.
    const auto& p = kDotParts;
    return {p[1][0] - p[0][0], p[1][1] - p[0][1], p[2][0] - p[0][0], p[2][1] - p[0][1],
            p[3][0] - p[0][0], p[3][1] - p[0][1], 0, 0, 0, 0};
}

struct DrawnFace {
    int32_t size;  // the image is size x size, the face box its central half
    std::vector<uint8_t> pixels;
    qMienFaceRecord face;
    std::array<std::array<float, 2>, 4> expected;  // face-box places of the drawn parts
};

// The turn goes both into the face record and into the drawing, so the dots lie where a patch
// rotated by the record's angle expects them. The box covers a quarter to three quarters of the
// image: pixels 32 to 96 of 128, or 128 to 384 of 512.
DrawnFace draw_face(int32_t size, float turn) {
    DrawnFace d{size, std::vector<uint8_t>(static_cast<size_t>(size) * size, kBackground),
                {0.25f, 0.25f, 0.5f, 0.5f, turn, 0, 0, 0.9f}, {}};
    d.expected = vision_test::DrawDotFace(d.pixels, size, size, d.face, turn);
    return d;
}

// Rounds a non-negative size up to a multiple of 16: 16 stays 16, 17 becomes 32.
int64_t align16(int64_t v) { return (v + 15) / 16 * 16; }

// The buffer the entry point requires: part nodes, reduced image, patch, wide strip, scanner
// level, raw windows.
int32_t work_size(int32_t width, int32_t height) {
    // The product is formed in 64 bits, divided with truncation and then rounded up to a multiple
    // of 8. For 128 x 128 that is 16384 / 3 = 5461, rounded to 5464.
    const int64_t reduced = (int64_t{width} * height / 3 + 7) / 8 * 8;
    const int64_t strip = align16(4 * ((int64_t{kPatch} + 19) * kWindow + kPatch) + 80);
    // This sum has to match the engine's own requirement to the byte: the argument test expects
    // success with exactly this size and a work buffer error with one byte less.
    return static_cast<int32_t>(8192 + reduced + 2 * align16(kPatch * kPatch) + strip + 2560);
}

struct Aligned {
    qMienResult result;
    int32_t count;
    std::array<qMienPartRecord, 4> parts;
};

// A workBytes of 0 selects the size from work_size. The image size is passed as width, height and
// stride, both minimum patch sizes are 1, and a null check runs the alignment without the geometry
// check.
Aligned align(const DrawnFace& d, void* parts, void* check, int32_t workBytes = 0) {
    std::vector<uint8_t> work(static_cast<size_t>(workBytes ? workBytes : work_size(d.size, d.size)));
    Aligned a{0, -1, {}};
    // The 9s match neither the part ids 1 to 4 nor the 0 of a cleared slot, and the count starts
    // at -1, so a test can tell a written output from an untouched one.
    a.parts.fill({9, 9, 9, 9});
    a.result = qMienPartsAlign(d.pixels.data(), d.size, d.size, d.size, parts, check, 1, 1, &d.face, a.parts.data(), 4,
                               &a.count, work.data(), static_cast<int32_t>(work.size()));
    return a;
}

void expect_drawn_parts(const Aligned& a, const DrawnFace& d, float value) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
    ASSERT_EQ(a.result, kMienSuccess);
    ASSERT_EQ(a.count, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.parts[k].id, k + 1);
        // Within 2.5 patch pixels of the drawn dot: the best window merges only with its
        // neighbours, which biases the point by up to the scan step.
        EXPECT_NEAR(a.parts[k].x, d.expected[static_cast<size_t>(k)][0], kTolerance) << "part " << k + 1;
        EXPECT_NEAR(a.parts[k].y, d.expected[static_cast<size_t>(k)][1], kTolerance) << "part " << k + 1;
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
        // The classifiers are upright in each case; the turn is known to the engine only through
        // the face record.
        DictionaryBlock parts = DotPartsDictionary(FourDotClassifiers());
        const DrawnFace d = draw_face(c.size, c.turn);
        expect_drawn_parts(align(d, parts.finish(), nullptr), d, 0.5f);
    }
}

TEST(QMienPartsAlign, PointsOfOnePartFromTwoYawRangesBlendByTheYawInTheBin) {
    // The later point's weight rises from 0 to 1 across the bin, here yaw + 0.5. At yaw 0 the
    // confidence is 0.5 * 0.5 + 0.5 * 1.0 = 0.75.
    struct Case {
        float yaw;
        float value;  // 0.5 from the first classifier, 1.0 from the second
    };
    // At the bin's lower edge the earlier point is kept, at its upper edge the later one.
    for (const Case& c : {Case{-0.5f, 0.5f}, Case{0, 0.75f}, Case{0.5f, 1.0f}}) {
        std::vector<vision_test::DotClassifier> classifiers = FourDotClassifiers();
        // The twin copies everything but the calibrated value, so both classifiers fire on the
        // same dot and the confidence alone shows how the two were weighted. Appended last, it is
        // the later point of the pair.
        vision_test::DotClassifier twin = classifiers[0];
        twin.calibratedAt50 = 1.0f;
        classifiers.push_back(twin);
        DictionaryBlock parts = DotPartsDictionary(classifiers);
        DrawnFace d = draw_face(128, 0);
        // Only the record's yaw changes; the drawn pixels stay frontal, so the expected place
        // still holds.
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
    DictionaryBlock parts = DotPartsDictionary(FourDotClassifiers());
    // One finished block serves both calls, so the second call meets tables that are already
    // relocated.
    uint8_t* parts_block = parts.finish();

    DictionaryBlock accepting = check_dictionary(upright_features(), -1.0f);
    expect_drawn_parts(align(d, parts_block, accepting.finish()), d, 0.5f);

    // A threshold no combination reaches: success with no parts and the slots cleared.
    DictionaryBlock refusing = check_dictionary(upright_features(), 1.0f);
    const Aligned none = align(d, parts_block, refusing.finish());
    EXPECT_EQ(none.result, kMienSuccess);
    // Finding no accepted combination is not an error, so the count must be written as 0 rather
    // than left at -1.
    EXPECT_EQ(none.count, 0);
    for (const qMienPartRecord& p : none.parts) EXPECT_EQ(p.id, 0);
}

TEST(QMienPartsAlign, BadArgumentsDictionariesBuffersAndFaces) {
    DrawnFace d = draw_face(128, 0);
    DictionaryBlock parts = DotPartsDictionary(FourDotClassifiers());
    uint8_t* block = parts.finish();
    DictionaryBlock check = check_dictionary(upright_features(), -1.0f);
    DictionaryBlock damaged = DotPartsDictionary(FourDotClassifiers());
    uint8_t* damaged_block = damaged.finish();
    // The tags are damaged after finish, on otherwise complete blocks: here the kind at offset 0,
    // below the second letter of the check block's format tag at offset 8.
    damaged_block[0] = 'Q';
    std::vector<vision_test::DotClassifier> outside = FourDotClassifiers();
    outside[3].searchHeight = 21;  // one row below the patch
    DictionaryBlock past_patch = DotPartsDictionary(outside);
    DictionaryBlock check_damaged = check_dictionary(upright_features(), -1.0f);
    uint8_t* check_damaged_block = check_damaged.finish();
    check_damaged_block[9] = 'X';

    const int32_t n = d.size, need = work_size(n, n);
    std::vector<uint8_t> work(static_cast<size_t>(need));
    // Each row departs from the "exact buffer" row. The flags face, out and count choose between a
    // real pointer and null, and a workSize of 0 also passes a null work buffer.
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
        // A fresh copy for each row keeps one row's width and yaw from reaching the next.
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
    // A constant seed gives the same lists on each run. The unsigned product wraps modulo 2^32,
    // and the top 24 bits divided by 2^24 give a float from 0 up to but not including 1, without
    // rounding.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t i = 0; i < entries; ++i) {
            // The distance runs from 0.15 to just under 0.45, well beyond the roughly 0.04 the
            // check tolerates. Both numbers are drawn for the true place too, so moving `pass`
            // does not change the other entries' directions.
            const float angle = 6.2831853f * next(), distance = 0.15f + 0.3f * next();
            const bool true_place = i == pass[static_cast<size_t>(k)];
            // The value drops by 0.01 per entry, which keeps the list in descending order and lets
            // a test read the chosen index back from the value.
            lists[static_cast<size_t>(k)].Push({kPartLetters[k], kDotParts[k][0] + (true_place ? 0 : distance * std::cos(angle)),
                                                kDotParts[k][1] + (true_place ? 0 : distance * std::sin(angle)),
                                                1.0f - 0.01f * static_cast<float>(i)});
        }
    }
    return lists;
}

TEST(QMienPartsCheck, CombinationSearchFindsShallowMatchesAndGivesUpAfter150) {
    DictionaryBlock check = check_dictionary(upright_features(), -1.0f);
    uint8_t* block = check.finish();
    uint8_t* body = nullptr;
    // The search works on the relocated body, whose table pointers must already be set.
    ASSERT_EQ(qmien::RelocateCheckDictionary(block, &body), kMienSuccess);
    struct Case {
        const char* what;
        std::array<int32_t, 4> pass;
        bool found;
    };
    // Twelve entries in four lists make 12^4 = 20736 combinations. One near the heads is met
    // early, while {9, 9, 9, 9} lies beyond the 150 tries.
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
            EXPECT_FLOAT_EQ(chosen[static_cast<size_t>(k)].x, kDotParts[k][0]) << c.what;
            // The value names the entry that was picked: 1.0 for index 0, 0.99 for index 1.
            EXPECT_FLOAT_EQ(chosen[static_cast<size_t>(k)].value,
                            1.0f - 0.01f * static_cast<float>(c.pass[static_cast<size_t>(k)]))
                << c.what;
        }
    }
}

}  // namespace
