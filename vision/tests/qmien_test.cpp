// The classic face engine's boundary: parameter defaults, face dictionary relocation on designed
// blocks, work sizes and the face frame from four parts.
#include "qmien_dictionary.hpp"
#include "vision/qmien.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Builds a "FACE"/"PD33" block: nodes with child lists, stages of given types, a calibration table.
class FaceBlock {
public:
    struct Stage {
        int32_t type, elements;
        int64_t shared = 0;  // relative stage number for the shared types
    };
    FaceBlock(int32_t window_width, bool wide, std::vector<std::vector<int32_t>> children, std::vector<Stage> stages,
              int32_t calibration_points) {
        const int32_t n = static_cast<int32_t>(children.size());
        put("FACE", 4);
        i32(0);  // size, patched below
        put("PD33", 4);
        i32(0);
        i32(0);  // relocated flag
        pad(12);
        i32(n);
        i32(window_width);
        i32(window_width);
        i32(window_width - 4);
        pad(16);  // node and stage pointers
        f32(100);
        i32(wide ? 1 : 0);
        pad(8);  // calibration pointer
        for (const auto& c : children) {
            i32(0);
            i32(7);
            i32(0);
            i32(static_cast<int32_t>(c.size()));
            pad(24);
        }
        for (const auto& c : children) {
            for (int32_t child : c) i32(child);
            for (size_t k = 0; k < c.size(); ++k) i32(-5);
        }
        stage_table = bytes.size();
        pad(8 * n);
        for (const Stage& s : stages) {
            stage_offsets.push_back(bytes.size());
            pad(8);
            i32(s.type);
            i32(s.elements);
            i32(3);
            pad(4);
            const auto* t = qmien::FindStageType(s.type);
            if (t && t->elementBytes == 0) {
                put(&s.shared, 8);
            } else {
                pad(8);
                pad(s.elements * (t ? t->elementBytes : 8));
            }
        }
        calibration = bytes.size();
        i32(calibration_points);
        pad(20);
        for (int32_t i = 0; i < 2 * calibration_points; ++i) f32(static_cast<float>(i));
        i32(0);
        const int32_t size = static_cast<int32_t>(bytes.size());
        std::memcpy(bytes.data() + 4, &size, 4);
        std::memcpy(bytes.data() + size - 4, &size, 4);
        storage.assign((bytes.size() + 7) / 8, 0);
        std::memcpy(storage.data(), bytes.data(), bytes.size());
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage.data()); }
    int32_t flag() { return read_i32(16); }
    int32_t read_i32(size_t at) {
        int32_t v;
        std::memcpy(&v, data() + at, 4);
        return v;
    }
    const uint8_t* pointer_at(size_t at) {
        uint64_t v;
        std::memcpy(&v, data() + at, 8);
        return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(v));
    }
    size_t stage_table = 0, calibration = 0;
    std::vector<size_t> stage_offsets;

private:
    void put(const void* p, size_t n) { bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
    void i32(int32_t v) { put(&v, 4); }
    void f32(float v) { put(&v, 4); }
    void pad(size_t n) { bytes.insert(bytes.end(), n, 0); }
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> storage;  // 8-byte aligned
};

FaceBlock small_block() {
    // Node 0 has two children; stage 2 shares the elements of stage 1 (type 4 with type 3).
    return FaceBlock(24, false, {{1, 2}, {}, {}}, {{7, 3}, {3, 2}, {4, 2, -1}}, 5);
}

TEST(QMienParams, Defaults) {
    EXPECT_EQ(qMienInitDetectionParam(nullptr), kMienBadArgument);
    qMienDetectionParam p;
    std::memset(&p, 0x5a, sizeof p);
    ASSERT_EQ(qMienInitDetectionParam(&p), kMienSuccess);
    EXPECT_EQ(p.mode, 2);
    EXPECT_EQ(p.size, 56);
    EXPECT_EQ(p.startScale, 1.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(p.scaleStep), 0x3F574BC7u);
    EXPECT_EQ(p.minScale, 0.0f);
    EXPECT_EQ(p.firstColumn, 0);
    EXPECT_EQ(p.columnStep, 2);
    EXPECT_EQ(p.rowStep, 2);
    EXPECT_EQ(p.horizontalOverhang, 0.0f);
    EXPECT_EQ(p.confidenceThreshold, 0.3f);
    EXPECT_EQ(p.mergeMode, 1);
    EXPECT_EQ(p.stopAtCount, 0);
}

TEST(QMienFaceDictionary, RelocationPointsEveryTableAndHappensOnce) {
    FaceBlock b = small_block();
    uint8_t* body = nullptr;
    ASSERT_EQ(qmien::RelocateFaceDictionary(b.data(), &body), kMienSuccess);
    EXPECT_EQ(body, b.data() + 32);
    EXPECT_EQ(b.flag(), 1);
    EXPECT_EQ(b.pointer_at(32 + 16), b.data() + 32 + 48);  // node table
    EXPECT_EQ(b.pointer_at(32 + 24), b.data() + b.stage_table);
    EXPECT_EQ(b.pointer_at(32 + 40), b.data() + b.calibration);
    const size_t node0 = 32 + 48, children = node0 + 3 * 40;
    EXPECT_EQ(b.pointer_at(node0 + 16), b.data() + children);
    EXPECT_EQ(b.pointer_at(node0 + 24), b.data() + children + 8);
    EXPECT_EQ(b.pointer_at(node0 + 40 + 16), nullptr);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(b.pointer_at(b.stage_table + 8 * i), b.data() + b.stage_offsets[i]);
    EXPECT_EQ(b.pointer_at(b.stage_offsets[1] + 24), b.data() + b.stage_offsets[1] + 32);
    EXPECT_EQ(b.pointer_at(b.stage_offsets[2] + 24), b.pointer_at(b.stage_offsets[1] + 24));  // shared
    EXPECT_EQ(b.pointer_at(b.calibration + 8), b.data() + b.calibration + 24);
    EXPECT_EQ(b.pointer_at(b.calibration + 16), b.data() + b.calibration + 24 + 20);

    const auto head = qmien::ReadFaceDictionaryHead(body);
    EXPECT_EQ(head.nodeCount, 3);
    EXPECT_EQ(head.windowWidth, 24);
    EXPECT_FALSE(head.wide);

    // A relocated block is not walked again.
    const int32_t bad_type = 99;
    std::memcpy(b.data() + b.stage_offsets[0] + 8, &bad_type, 4);
    EXPECT_EQ(qmien::RelocateFaceDictionary(b.data(), &body), kMienSuccess);
}

TEST(QMienFaceDictionary, DamagedBlocksAreRefused) {
    struct Case {
        const char* what;
        FaceBlock block;
        void (*damage)(FaceBlock&);
        bool untouched;  // refused before anything is rewritten
    };
    const Case cases[] = {
        {"trailing size differs", small_block(), [](FaceBlock& b) { b.data()[b.read_i32(4) - 4] ^= 1; }, true},
        {"kind tag", small_block(), [](FaceBlock& b) { std::memcpy(b.data(), "PART", 4); }, true},
        {"format tag", small_block(), [](FaceBlock& b) { std::memcpy(b.data() + 8, "SDM1", 4); }, true},
        {"unknown stage type", FaceBlock(24, false, {{}, {}}, {{7, 1}, {13, 1}}, 2), nullptr, false},
        {"shared stage without an earlier one", FaceBlock(24, false, {{}}, {{4, 2, 0}}, 2), nullptr, false},
        {"shared stage of another type", FaceBlock(24, false, {{}, {}}, {{5, 2}, {4, 2, -1}}, 2), nullptr, false},
        {"child that is not a node", FaceBlock(24, false, {{1, 5}, {}}, {{1, 1}, {1, 1}}, 2), nullptr, false},
        {"elements past the end", small_block(),
         [](FaceBlock& b) {
             const int32_t many = 1 << 20;
             std::memcpy(b.data() + b.stage_offsets[0] + 12, &many, 4);
         },
         false},
        {"calibration past the end", small_block(),
         [](FaceBlock& b) {
             const int32_t many = 1000;
             std::memcpy(b.data() + b.calibration, &many, 4);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaceBlock b = c.block;
        if (c.damage) c.damage(b);
        const int32_t size = b.read_i32(4);
        const std::vector<uint8_t> before(b.data(), b.data() + std::max(size, 36));
        uint8_t* body = nullptr;
        EXPECT_EQ(qmien::RelocateFaceDictionary(b.data(), &body), kMienBadDictionary);
        EXPECT_NE(b.flag(), 1);
        if (c.untouched) {
            EXPECT_EQ(std::memcmp(before.data(), b.data(), before.size()), 0);
        }
        EXPECT_EQ(qmien::RelocateFaceDictionary(b.data(), &body), kMienBadDictionary);  // and keeps failing
    }
    uint8_t* body = nullptr;
    EXPECT_EQ(qmien::RelocateFaceDictionary(nullptr, &body), kMienBadDictionary);
}

TEST(QMienWorkSize, FromTheImageAndTheWindow) {
    FaceBlock narrow = small_block();
    // strip align16((480 + 19) x 24 + 640 + 20) = 12640, image 307200, scratch 10240, nodes 14336.
    EXPECT_EQ(qMienGetDetectionWorkSize(640, 480, 640, narrow.data()), 12640 + 307200 + 10240 + 14336);
    EXPECT_EQ(narrow.flag(), 1);
    FaceBlock wide(24, true, {{}}, {{1, 1}}, 1);
    EXPECT_EQ(qMienGetDetectionWorkSize(640, 480, 704, wide.data()), 50544 + 704 * 480 + 10240 + 14336);
    struct Case {
        int32_t width, height, stride;
    };
    const Case refused[] = {{0, 480, 640}, {640, 0, 640}, {640, 480, 639}, {640, 480, 0}, {1000, 70000, 40000}};
    for (const Case& c : refused) EXPECT_EQ(qMienGetDetectionWorkSize(c.width, c.height, c.stride, narrow.data()), 0);
    EXPECT_EQ(qMienGetDetectionWorkSize(640, 480, 640, nullptr), 0);
}

struct FrameResult {
    qMienResult rc;
    float angles[3];
    float frame[8];
};

FrameResult estimate(const std::vector<qMienPartRecord>& parts, const float* box, int32_t width = 640,
                     int32_t height = 480) {
    FrameResult r{};
    r.rc = qMienEstimateFaceFrame(width, height, box, parts.data(), static_cast<int32_t>(parts.size()), r.angles, r.frame);
    return r;
}

const float kBox[4] = {0.25f, 0.25f, 0.5f, 0.5f};  // 320 x 240 pixels at (160, 120)
// Eyes 96 pixels apart, the nose 36 and the mouth 72 pixels below them: frontal in the model.
const std::vector<qMienPartRecord> kFrontal{{1, 0.35f, 0.4f, 1}, {2, 0.65f, 0.4f, 1}, {3, 0.5f, 0.55f, 1}, {4, 0.5f, 0.7f, 1}};

TEST(QMienFaceFrame, FrontalFaceGivesAnUprightSquare) {
    const FrameResult r = estimate(kFrontal, kBox);
    ASSERT_EQ(r.rc, kMienSuccess);
    for (float a : r.angles) EXPECT_NEAR(a, 0, 1e-5);
    const float tl_x = r.frame[0] * 640, tr_x = r.frame[1] * 640, br_y = r.frame[6] * 480, tl_y = r.frame[4] * 480;
    EXPECT_NEAR((tl_x + tr_x) / 2, 320, 1e-3);                // centred between the eyes
    EXPECT_NEAR(tr_x - tl_x, br_y - tl_y, 1e-3);              // square
    EXPECT_NEAR(r.frame[4], r.frame[5], 1e-6);                // top edge level
    EXPECT_NEAR(r.frame[0], r.frame[3], 1e-6);                // left edge upright
    EXPECT_LT(tl_y, 216);                                     // above the eyes
    EXPECT_GT(br_y, 288);                                     // below the mouth
}

// Turning the four parts about the box centre turns the frame with them; angle 1 is the turn.
TEST(QMienFaceFrame, FrameTurnsWithTheParts) {
    const FrameResult upright = estimate(kFrontal, kBox);
    for (float turn : {0.3f, -0.7f, 2.0f}) {
        SCOPED_TRACE(turn);
        const float c = std::cos(turn), s = std::sin(turn), cx = 320, cy = 240;
        auto rotate = [&](float x, float y) { return std::pair{cx + c * (x - cx) - s * (y - cy), cy + s * (x - cx) + c * (y - cy)}; };
        std::vector<qMienPartRecord> turned = kFrontal;
        for (auto& p : turned) {
            const auto [x, y] = rotate(160 + 320 * p.x, 120 + 240 * p.y);
            p.x = (x - 160) / 320;
            p.y = (y - 120) / 240;
        }
        const FrameResult r = estimate(turned, kBox);
        ASSERT_EQ(r.rc, kMienSuccess);
        EXPECT_NEAR(r.angles[0], -turn, 1e-4);
        EXPECT_NEAR(r.angles[1], 0, 1e-4);
        EXPECT_NEAR(r.angles[2], 0, 1e-4);
        for (int i = 0; i < 4; ++i) {
            const auto [x, y] = rotate(upright.frame[i] * 640, upright.frame[4 + i] * 480);
            EXPECT_NEAR(r.frame[i] * 640, x, 2e-3);
            EXPECT_NEAR(r.frame[4 + i] * 480, y, 2e-3);
        }
    }
}

TEST(QMienFaceFrame, ArgumentsAndParts) {
    auto with = [](std::vector<qMienPartRecord> parts, auto change) {
        change(parts);
        return parts;
    };
    const float wide_box[4] = {0.1f, 0.1f, 2.5f, 0.5f};
    struct Case {
        const char* what;
        std::vector<qMienPartRecord> parts;
        const float* box;
        int32_t width;
        qMienResult rc;
    };
    const Case cases[] = {
        {"three distinct ids", with(kFrontal, [](auto& p) { p[3].id = 3; }), kBox, 640, kMienNotEnoughParts},
        {"part outside the range", with(kFrontal, [](auto& p) { p[2].x = 1.6f; }), kBox, 640, kMienOutOfRange},
        {"empty slot skipped", with(kFrontal, [](auto& p) { p.push_back({0, 9.0f, 9.0f, 0}); }), kBox, 640, kMienSuccess},
        {"no parts", {}, kBox, 640, kMienNotEnoughParts},
        {"box wider than two images", kFrontal, wide_box, 640, kMienOutOfRange},
        {"no width", kFrontal, kBox, 0, kMienBadArgument},
        {"no box", kFrontal, nullptr, 640, kMienBadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<qMienPartRecord> parts = c.parts;
        FrameResult r{};
        r.rc = qMienEstimateFaceFrame(c.width, 480, c.box, parts.empty() ? kFrontal.data() : parts.data(),
                                      static_cast<int32_t>(parts.size()), r.angles, r.frame);
        EXPECT_EQ(r.rc, c.rc);
    }
    float angles[3], frame[8];
    EXPECT_EQ(qMienEstimateFaceFrame(640, 480, kBox, nullptr, 4, angles, frame), kMienBadArgument);

    // Eyes half a pixel apart: the eye line is taken as one pixel long.
    const std::vector<qMienPartRecord> close{{1, 0.5f, 0.4f, 1}, {2, 0.5f + 0.5f / 320, 0.4f + 1.0f / 240, 1},
                                             {3, 0.5f, 0.55f, 1}, {4, 0.5f, 0.7f, 1}};
    const FrameResult r = estimate(close, kBox);
    ASSERT_EQ(r.rc, kMienSuccess);
    const float top_x = (r.frame[1] - r.frame[0]) * 640, top_y = (r.frame[5] - r.frame[4]) * 480;
    EXPECT_NEAR(std::atan2(top_y, top_x), std::atan2(1.0f, 1.0f), 1e-3);
}

}  // namespace
