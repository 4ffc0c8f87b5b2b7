// Landmark fitting of the classic face engine on designed landmark dictionaries: argument and
// dictionary checks, the mean shape placed in the start and tracking boxes, stage offsets with
// and without the mirrored pass, and the gradient descriptor's table pairing.
#include "qmien_dictionary.hpp"
#include "qmien_sdm.hpp"
#include "vision/qmien.hpp"
#include "vision_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the start and tracking entry points on images of a single grey value, so the fitted points
// follow from the box, the mean shape and the offsets designed into the dictionary. The start
// helper supplies the image, work buffer and pre-filled output and returns the records with the
// result code. For 68 points the array holds the points, two eye centres and, from record 70, the
// state that a later tracking call reads back. The last test leaves the entry points aside and
// gives the descriptor small hand-made patches and tables.
constexpr int32_t kSdmWidth = 640, kSdmHeight = 480;

using vision_test::SdmMeanX;
using vision_test::SdmMeanY;
// An empty spec gives a dictionary of 68 points without stages, on which the mean shape and
// tracking tests rely.
auto sdm_block(const vision_test::SdmSpec& spec) { return vision_test::SdmDictionary(spec); }

std::vector<uint8_t> grey_image(uint8_t value = 90) {
    return std::vector<uint8_t>(static_cast<size_t>(kSdmWidth) * kSdmHeight, value);
}

// The face the start tests use: 320 x 240 pixels with its centre at (320, 240).
constexpr qMienFaceRecord kSdmFace = {0.25f, 0.25f, 0.5f, 0.5f, 0, 0, 0, 0.9f};
// The start box of kSdmFace: the face box shrunk by 0.17 / 1.34 of its size on each side.
constexpr float kBoxWidth = 320.0f - 2 * 320.0f * 0.17f / 1.34f, kBoxHeight = 240.0f - 2 * 240.0f * 0.17f / 1.34f;

struct Fit {
    qMienResult rc;
    std::vector<qMienLandmarkRecord> landmarks;
};

// The arena plus 12 bytes per point, 816 for 68 points. The engine must need exactly this much:
// the argument test expects one byte less to be refused.
std::vector<uint8_t> work_for(int32_t points) {
    return std::vector<uint8_t>(static_cast<size_t>(qmien::SdmArenaBytes(points) + 12 * points));
}

Fit start(uint8_t* dictionary, int32_t mode, const qMienFaceRecord& face = kSdmFace) {
    const std::vector<uint8_t> image = grey_image();
    std::vector<uint8_t> work = work_for(68);
    // The -1 fill shows whether a failed fit left the records alone. The 74 records are 68 points,
    // two eye centres and four records of room for the state.
    Fit f{0, std::vector<qMienLandmarkRecord>(74, {-1, -1, -1})};
    f.rc = qMienStartSdmTracking(image.data(), kSdmWidth, kSdmHeight, kSdmWidth, dictionary, mode, &face, f.landmarks.data(),
                                 work.data(), static_cast<int32_t>(work.size()));
    return f;
}

// Meaningful only after a successful fit; after a failed one the records still hold the fill.
qmien::SdmState state_of(const Fit& f) { return qmien::ReadSdmState(f.landmarks.data()); }

TEST(QMienSdm, ArgumentsDictionariesAndWorkBuffersGiveTheirCodes) {
    auto good = sdm_block({});
    uint8_t* dict = good.finish();
    const std::vector<uint8_t> image = grey_image();
    std::vector<uint8_t> work = work_for(68);
    const int32_t exact = static_cast<int32_t>(work.size());
    std::vector<qMienLandmarkRecord> out(74);
    const qMienFaceRecord wide = {0.1f, 0.1f, 2.5f, 0.5f, 0, 0, 0, 1};

    auto bad_tag = sdm_block({});
    uint8_t* bad_tag_block = bad_tag.finish();
    // Overwrites the format tag at offset 8 once the block is finished, so the tag is all that
    // differs from a good block.
    std::memcpy(bad_tag_block + 8, "SDM2", 4);
    auto few_points = sdm_block({.points = 45});
    auto many_points = sdm_block({.points = 71});
    // Paired with mode 2 below: the mirrored pass is refused for 50 points.
    auto no_mirror = sdm_block({.points = 50});
    auto truncated = sdm_block({.stages = {{}}});
    uint8_t* truncated_block = truncated.finish();
    // The block's size is stored both at offset 4 and in its last four bytes. Both copies are
    // rewritten to agree on a size 8 bytes smaller, so the refusal comes from the tables and not
    // from mismatched sizes.
    const int32_t short_size = truncated.i32_at(4) - 8;
    std::memcpy(truncated_block + 4, &short_size, 4);  // the stage tables pass the end
    std::memcpy(truncated_block + short_size - 4, &short_size, 4);

    struct Case {
        std::string what;
        const uint8_t* image;
        int32_t width, stride, mode;
        const qMienFaceRecord* face;
        qMienLandmarkRecord* out;
        uint8_t* dictionary;
        void* work;
        int32_t workSize;
        qMienResult expected;
    };
    // The last row is the valid call, and the others depart from it. The 45 and 71 point rows pass
    // a buffer sized for 68 points and still expect the dictionary code.
    const Case cases[] = {
        {"null image", nullptr, kSdmWidth, kSdmWidth, 1, &kSdmFace, out.data(), dict, work.data(), exact, kMienBadArgument},
        {"stride below width", image.data(), kSdmWidth, kSdmWidth - 1, 1, &kSdmFace, out.data(), dict, work.data(), exact,
         kMienBadArgument},
        {"zero width", image.data(), 0, kSdmWidth, 1, &kSdmFace, out.data(), dict, work.data(), exact, kMienBadArgument},
        {"null face", image.data(), kSdmWidth, kSdmWidth, 1, nullptr, out.data(), dict, work.data(), exact, kMienBadArgument},
        {"null output", image.data(), kSdmWidth, kSdmWidth, 1, &kSdmFace, nullptr, dict, work.data(), exact, kMienBadArgument},
        {"mode 3", image.data(), kSdmWidth, kSdmWidth, 3, &kSdmFace, out.data(), dict, work.data(), exact, kMienBadArgument},
        {"null dictionary", image.data(), kSdmWidth, kSdmWidth, 1, &kSdmFace, out.data(), nullptr, work.data(), exact,
         kMienBadDictionary},
        {"format tag", image.data(), kSdmWidth, kSdmWidth, 1, &kSdmFace, out.data(), bad_tag_block, work.data(), exact,
         kMienBadDictionary},
        {"45 points", image.data(), kSdmWidth, kSdmWidth, 1, &kSdmFace, out.data(), few_points.finish(), work.data(), exact,
         kMienBadDictionary},
        {"71 points", image.data(), kSdmWidth, kSdmWidth, 1, &kSdmFace, out.data(), many_points.finish(), work.data(), exact,
         kMienBadDictionary},
        {"tables past the end", image.data(), kSdmWidth, kSdmWidth, 1, &kSdmFace, out.data(), truncated_block, work.data(),
         exact, kMienBadDictionary},
        {"mirror of 50 points", image.data(), kSdmWidth, kSdmWidth, 2, &kSdmFace, out.data(), no_mirror.finish(), work.data(),
         exact, kMienBadDictionary},
        {"null work", image.data(), kSdmWidth, kSdmWidth, 1, &kSdmFace, out.data(), dict, nullptr, exact, kMienWorkBufferError},
        {"work one byte short", image.data(), kSdmWidth, kSdmWidth, 1, &kSdmFace, out.data(), dict, work.data(), exact - 1,
         kMienWorkBufferError},
        {"face wider than 2", image.data(), kSdmWidth, kSdmWidth, 1, &wide, out.data(), dict, work.data(), exact,
         kMienOutOfRange},
        {"exact work", image.data(), kSdmWidth, kSdmWidth, 1, &kSdmFace, out.data(), dict, work.data(), exact, kMienSuccess},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qMienStartSdmTracking(c.image, c.width, kSdmHeight, c.stride, c.dictionary, c.mode, c.face, c.out,
                                        c.work, c.workSize),
                  c.expected)
            << c.what;
    }
}

TEST(QMienSdm, WithoutStagesTheMeanShapeFillsTheStartBox) {
    auto block = sdm_block({});
    const Fit f = start(block.finish(), 1);
    ASSERT_EQ(f.rc, kMienSuccess);
    for (int32_t i = 0; i < 68; ++i) {
        EXPECT_EQ(f.landmarks[i].word, 100);
        // Landmarks are fractions of the image, so they are scaled back to pixels. The mean shape
        // is in box units around the box centre, here (320, 240), with a box of about 238.8 x
        // 179.1 pixels.
        EXPECT_NEAR(f.landmarks[i].x * kSdmWidth, 320 + kBoxWidth * SdmMeanX(i), 2e-3) << i;
        EXPECT_NEAR(f.landmarks[i].y * kSdmHeight, 240 + kBoxHeight * SdmMeanY(i), 2e-3) << i;
    }
    // The eye centres and the state after the points.
    EXPECT_NEAR(f.landmarks[68].x * kSdmWidth, 320 - 0.2f * kBoxWidth, 2e-3);
    // The eye centres lie 0.2 box widths either side of the centre, about 47.8 pixels.
    EXPECT_NEAR(f.landmarks[69].x * kSdmWidth, 320 + 0.2f * kBoxWidth, 2e-3);
    EXPECT_EQ(f.landmarks[69].word, 100);
    const qmien::SdmState s = state_of(f);
    EXPECT_NEAR(s.roll, 0, 1e-5);
    EXPECT_NEAR(s.ratio, 1, 1e-2);  // the crop rounds to whole pixels
    // With no stage to move the points there is no movement to report as an error.
    EXPECT_NEAR(s.overallError, 0, 1e-4);
    EXPECT_NEAR(s.extentX * kSdmWidth, 0.6f * kBoxWidth, 1e-2);  // the grid spans -0.3 .. 0.3
}

TEST(QMienSdm, StageOffsetsMoveThePointsAndTheMirroredPassAveragesWhereFitsAgree) {
    // The scale follows the mean of the box sides: 64 / 208.96 is about 0.306, so one patch pixel
    // is about 3.27 image pixels and a dx of 2 moves a point by about 6.53.
    const float o = 64 / ((kBoxWidth + kBoxHeight) / 2);  // patch pixels per image pixel
    // Subtracting this unmoved fit leaves just the stage's shift. The temporary dictionary lives
    // until the end of the full expression, so its pointer holds throughout the call.
    const Fit still = start(sdm_block({}).finish(), 1);
    struct Case {
        int32_t mode;
        float dx;
        float expectedShift;  // image pixels
    };
    // Mirrored, +2 becomes -2: 4 patch pixels apart, averaged away; +4 and -4 are 8 apart, kept.
    for (const Case c : {Case{1, 2, 2 / o}, Case{2, 2, 0}, Case{2, 4, 4 / o}}) {
        auto block = sdm_block({.stages = {{.dx = c.dx, .dy = -1}}});
        const Fit moved = start(block.finish(), c.mode);
        ASSERT_EQ(moved.rc, kMienSuccess);
        for (int32_t i = 0; i < 68; ++i) {
            EXPECT_NEAR((moved.landmarks[i].x - still.landmarks[i].x) * kSdmWidth, c.expectedShift, 1e-2) << i;
            // Mirroring swaps left and right only, so dy is -1 in both passes and the vertical
            // shift is the same whether the passes are averaged or not.
            EXPECT_NEAR((moved.landmarks[i].y - still.landmarks[i].y) * kSdmHeight, -1 / o, 1e-2) << i;
        }
        if (c.mode == 1) {
            const qmien::SdmState s = state_of(moved);
            // Root mean square of the movement in patch pixels: each point moves by (2, -1), whose
            // square is 5.
            EXPECT_NEAR(s.overallError, std::sqrt(5.0f), 1e-4);
            // Both partial errors divide by all 68 points, not by their own 17 or 51, so their
            // squares add up to the overall one: 1.25 + 3.75 = 5.
            EXPECT_NEAR(s.jawError, std::sqrt(17 * 5.0f / 68), 1e-4);
            EXPECT_NEAR(s.innerError, std::sqrt(51 * 5.0f / 68), 1e-4);
        }
    }
}

TEST(QMienSdm, AFaceTooLargeForThePatchFailsAndWritesNothing) {
    auto block = sdm_block({.reference = 100});
    // The face is 576 x 48 pixels. Because the scale follows the mean of the two sides, so flat a
    // box stays far wider in the patch than a square one would.
    const qMienFaceRecord flat = {0.05f, 0.45f, 0.9f, 0.1f, 0, 0, 0, 1};  // the patch would be wider than 256
    const Fit f = start(block.finish(), 1, flat);
    EXPECT_EQ(f.rc, kMienWorkBufferError);
    // The first and last records still hold the fill, so neither the points nor the state were
    // touched.
    EXPECT_EQ(f.landmarks[0].word, -1);
    EXPECT_EQ(f.landmarks[73].word, -1);
}

TEST(QMienSdm, TrackingTakesTheBoxShiftAndRatioOfThePreviousState) {
    auto block = sdm_block({});
    uint8_t* dict = block.finish();
    std::vector<qMienLandmarkRecord> landmarks(74);
    // Roll 0, ratio 0.8, centre (0.5, 0.5) and extents 0.3 x 0.4. The point records stay zero, so
    // the start position can come only from this state.
    const qmien::SdmState previous = {0, 0.8f, 0.5f, 0.5f, 0.3f, 0.4f, 0, 0, 0, 0};
    std::memcpy(reinterpret_cast<uint8_t*>(landmarks.data() + 70), &previous, sizeof previous);
    const std::vector<uint8_t> image = grey_image();
    std::vector<uint8_t> work = work_for(68);
    // The previous array is the output too, and mode 3 is the single pass.
    ASSERT_EQ(qMienTrackSdm(image.data(), kSdmWidth, kSdmHeight, kSdmWidth, dict, 3, landmarks.data(), landmarks.data(),
                            work.data(), static_cast<int32_t>(work.size())),
              kMienSuccess);
    const float w = 0.3f * kSdmWidth;  // box 192 x 192 about the image centre
    // Jaw points left of the centre narrowed to 0.8, those right of it widened to 1.2.
    EXPECT_NEAR(landmarks[0].x * kSdmWidth, 320 + w * 0.8f * SdmMeanX(0), 2e-3);
    // The two sides balance around 1: a ratio of 0.8 on the left gives 2 - 0.8 = 1.2 on the right.
    EXPECT_NEAR(landmarks[16].x * kSdmWidth, 320 + w * 1.2f * SdmMeanX(16), 2e-3);
    // Point 30 is outside the 17 jaw points, 0 to 16, so the ratio leaves it alone.
    EXPECT_NEAR(landmarks[30].x * kSdmWidth, 320 + w * SdmMeanX(30), 2e-3);
    EXPECT_NEAR(landmarks[30].y * kSdmHeight, 240 + 0.4f * kSdmHeight * SdmMeanY(30), 2e-3);

    qmien::SdmState flat = previous;
    flat.extentY = 0;
    // The successful call wrote its own state over record 70 onwards, so the state has to be put
    // back, now with a zero height that leaves no box to start from.
    std::memcpy(reinterpret_cast<uint8_t*>(landmarks.data() + 70), &flat, sizeof flat);
    EXPECT_EQ(qMienTrackSdm(image.data(), kSdmWidth, kSdmHeight, kSdmWidth, dict, 1, landmarks.data(), landmarks.data(),
                            work.data(), static_cast<int32_t>(work.size())),
              kMienBadArgument);
    EXPECT_EQ(qMienTrackSdm(image.data(), kSdmWidth, kSdmHeight, kSdmWidth, dict, 1, nullptr, landmarks.data(), work.data(),
                            static_cast<int32_t>(work.size())),
              kMienBadArgument);
}

TEST(QMienSdmDescriptor, BorderPixelsTakeNoEntryAndFlatPatchesStayZero) {
    constexpr int32_t side = 8;
    std::vector<float> ramp(side * side), flat(side * side, 50);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) ramp[y * side + x] = static_cast<float>(10 * x);
    }
    // Entry e sends its pixel to cell e; radius 1 around (1, 1) reaches four interior pixels.
    std::vector<float> weights(2500, 0);
    // Four slots belong to each entry, and just the first slot of entries 0 to 3 is used; a cell
    // of -1 with weight 0 contributes nothing.
    std::vector<int32_t> cells(2500, -1);
    // The 3 x 3 window covers x and y from 0 to 2, and its row and column 0 are border. If those
    // pixels used up entries, the four interior ones would no longer land in cells 0 to 3.
    for (int32_t e = 0; e < 4; ++e) {
        weights[4 * e] = 1;
        cells[4 * e] = e;
    }
    // 16 cells of 8 direction bins. Four equal values normalise to 1 / sqrt(4) = 0.5, and 0.2 *
    // 512 = 102.4 is expected as the whole number 102.
    float out[128];
    qmien::SdmDescriptor(ramp.data(), side, side, 1, 1, 0.1f, weights.data(), cells.data(), out);
    for (int32_t k = 0; k < 128; ++k) {
        // Equal gradients along x (bin 0) in cells 0 to 3: 0.5 each, clamped to 0.2, times 512.
        EXPECT_EQ(out[k], k < 32 && k % 8 == 0 ? 102.0f : 0.0f) << k;
    }
    // The output still holds the ramp's values, so the zeros must be written anew. With no
    // gradient the norm is 0, and dividing by it would give NaN, which fails the comparison with
    // 0.
    qmien::SdmDescriptor(flat.data(), side, side, 3, 3, 0.1f, weights.data(), cells.data(), out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

}  // namespace
