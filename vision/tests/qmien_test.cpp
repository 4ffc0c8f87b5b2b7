// The classic face engine's boundary: parameter defaults, face dictionary relocation on designed
// blocks, work sizes and the face frame from four parts.
#include "qmien_dictionary.hpp"
#include "qmien_stages.hpp"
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
    // One entry becomes a 40-byte node record plus its child and margin lists. Children are node
    // numbers, and a child without a margin entry is written with -5. Stage i belongs to node i,
    // so the node and stage lists must have the same length and order.
    struct Node {
        std::vector<int32_t> children;
        int32_t classId = 7, group = 0;
        std::vector<int32_t> margins = {};
        bool restart = false;
    };
    struct Stage {
        int32_t type, elements;
        int64_t shared = 0;  // relative stage number for the shared types
        std::vector<uint8_t> bytes = {};  // the elements; zeros when empty
        int32_t bias = 3;
    };
    // calibrationIn and calibrationOut must have equal lengths: the block stores one point count,
    // taken from calibrationIn, and the second table is located from it.
    struct Options {
        int32_t windowWidth = 24, windowHeight = 24, faceSize = 20;
        bool wide = false;
        std::vector<float> calibrationIn = {}, calibrationOut = {};
    };
    // Shorthand for the relocation tests: a square window, a face size four below it (24 gives
    // 20), and calibration ramps. With 5 points the inputs are 0 to 4 and the outputs 5 to 9.
    FaceBlock(int32_t window_width, bool wide, std::vector<std::vector<int32_t>> children, std::vector<Stage> stages,
              int32_t calibration_points)
        : FaceBlock(nodes_from(children), stages,
                    Options{window_width, window_width, window_width - 4, wide, ramp(calibration_points, 0),
                            ramp(calibration_points, calibration_points)}) {}
    // Appends the sections in file order: 32-byte header, 48-byte body head, nodes, child lists,
    // stage table, stages, calibration, trailing size. Pointer slots stay zero until
    // RelocateFaceDictionary fills them. The tests address fields by fixed offsets, so a change of
    // order or padding here must be carried over to them.
    FaceBlock(const std::vector<Node>& nodes, const std::vector<Stage>& stages, const Options& o) {
        const int32_t n = static_cast<int32_t>(nodes.size());
        put("FACE", 4);
        i32(0);  // size, patched below
        put("PD33", 4);
        i32(0);
        i32(0);  // relocated flag
        pad(12);
        i32(n);
        i32(o.windowWidth);
        i32(o.windowHeight);
        i32(o.faceSize);
        pad(16);  // node and stage pointers
        f32(100);
        i32(o.wide ? 1 : 0);
        pad(8);  // calibration pointer
        // The record holds four ints, 16 bytes for the child and margin pointers at offsets 16 and
        // 24, then the restart byte at 32 with 7 bytes of padding, which makes 40 bytes.
        for (const Node& node : nodes) {
            i32(0);
            i32(node.classId);
            i32(node.group);
            i32(static_cast<int32_t>(node.children.size()));
            pad(16);
            u8(node.restart ? 1 : 0);
            pad(7);
        }
        // A node's child numbers come first and its margins directly after them. A child costs 8
        // bytes in total, so whatever the lists hold, the stage table behind them starts at a
        // multiple of 8.
        for (const Node& node : nodes) {
            for (int32_t child : node.children) i32(child);
            for (size_t k = 0; k < node.children.size(); ++k) i32(k < node.margins.size() ? node.margins[k] : -5);
        }
        stage_table = bytes.size();
        // One 8-byte slot per node, later pointing at that node's stage.
        pad(8 * n);
        // A stage has a 32-byte header with the type at offset 8, element count at 12, bias at 16
        // and element pointer at 24. The elements follow at 32 with no padding after them, so a
        // later stage need not start at a multiple of 8.
        for (const Stage& s : stages) {
            stage_offsets.push_back(bytes.size());
            pad(8);
            i32(s.type);
            i32(s.elements);
            i32(s.bias);
            pad(4);
            const auto* t = qmien::FindStageType(s.type);
            // A type with zero element bytes owns no elements. Its pointer slot carries the
            // relative stage number, for example -1 for the stage just before, and relocation
            // replaces that with the other stage's element pointer.
            if (t && t->elementBytes == 0) {
                put(&s.shared, 8);
            } else {
                pad(8);
                // An unknown type is given 8 bytes per element, so the builder can still produce a
                // block whose sizes agree and whose type alone is at fault.
                const size_t size = s.elements * (t ? t->elementBytes : 8);
                std::vector<uint8_t> e = s.bytes;
                // A short byte list is filled up with zeros and a long one is cut to elements
                // times element size. An element built with a wrong field width therefore raises
                // no error here; it shows up as a wrong score.
                e.resize(size, 0);
                put(e.data(), e.size());
            }
        }
        calibration = bytes.size();
        // The calibration header is 24 bytes: the point count, then room that includes the two
        // table pointers at offsets 8 and 16. The input values start right behind it and the
        // output values follow them.
        i32(static_cast<int32_t>(o.calibrationIn.size()));
        pad(20);
        for (float v : o.calibrationIn) f32(v);
        for (float v : o.calibrationOut) f32(v);
        i32(0);
        // The size covers the whole block including the trailing word, and is written at offset 4
        // and again in the last four bytes. Relocation refuses a block in which the two differ.
        const int32_t size = static_cast<int32_t>(bytes.size());
        std::memcpy(bytes.data() + 4, &size, 4);
        std::memcpy(bytes.data() + size - 4, &size, 4);
        // Rounds up to whole 8-byte words, so 13 bytes would take 2 words. The size stored in the
        // block stays the unrounded one.
        storage.assign((bytes.size() + 7) / 8, 0);
        std::memcpy(storage.data(), bytes.data(), bytes.size());
    }
    // Relocation writes absolute addresses into this storage. Copy a FaceBlock before relocating
    // it: a later copy would carry flag 1 and pointers into the first block's memory.
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage.data()); }
    int32_t flag() { return read_i32(16); }
    // Takes an offset from the block start and copies the bytes out, since the offset may be
    // unaligned for a direct read.
    int32_t read_i32(size_t at) {
        int32_t v;
        std::memcpy(&v, data() + at, 4);
        return v;
    }
    // Reads a relocated 64-bit pointer slot. A slot that is still zero comes back as null.
    const uint8_t* pointer_at(size_t at) {
        uint64_t v;
        std::memcpy(&v, data() + at, 8);
        return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(v));
    }
    // Offsets from the block start, recorded while building, because the positions depend on the
    // list and element sizes before them.
    size_t stage_table = 0, calibration = 0;
    std::vector<size_t> stage_offsets;

private:
    static std::vector<float> ramp(int32_t n, int32_t from) {
        std::vector<float> v(n);
        for (int32_t i = 0; i < n; ++i) v[i] = static_cast<float>(from + i);
        return v;
    }
    static std::vector<Node> nodes_from(const std::vector<std::vector<int32_t>>& children) {
        std::vector<Node> nodes;
        for (const auto& c : children) nodes.push_back({c});
        return nodes;
    }
    void put(const void* p, size_t n) { bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
    void i32(int32_t v) { put(&v, 4); }
    void u8(uint8_t v) { put(&v, 1); }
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
    // Fills the block with a non-zero pattern first, so a checked field that the initialiser
    // forgot would not pass as zero by luck.
    std::memset(&p, 0x5a, sizeof p);
    ASSERT_EQ(qMienInitDetectionParam(&p), kMienSuccess);
    EXPECT_EQ(p.mode, 2);
    EXPECT_EQ(p.size, 56);
    EXPECT_EQ(p.startScale, 1.0f);
    // Compares the bits to pin the exact float, which is 0.841 rounded to single precision. The
    // searches below rely on it when they set minScale to 0.9.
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
    // The body starts behind the 32-byte header. Offsets written as 32 + k below are field k of
    // the body head, whose 48 bytes end where the node table begins.
    EXPECT_EQ(body, b.data() + 32);
    EXPECT_EQ(b.flag(), 1);
    EXPECT_EQ(b.pointer_at(32 + 16), b.data() + 32 + 48);  // node table
    EXPECT_EQ(b.pointer_at(32 + 24), b.data() + b.stage_table);
    EXPECT_EQ(b.pointer_at(32 + 40), b.data() + b.calibration);
    // The first child list follows three 40-byte node records. Node 0 has two children, so its
    // margins lie 8 bytes after its child numbers.
    const size_t node0 = 32 + 48, children = node0 + 3 * 40;
    EXPECT_EQ(b.pointer_at(node0 + 16), b.data() + children);
    EXPECT_EQ(b.pointer_at(node0 + 24), b.data() + children + 8);
    // Node 1 has no children, and its list pointer must stay null.
    EXPECT_EQ(b.pointer_at(node0 + 40 + 16), nullptr);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(b.pointer_at(b.stage_table + 8 * i), b.data() + b.stage_offsets[i]);
    EXPECT_EQ(b.pointer_at(b.stage_offsets[1] + 24), b.data() + b.stage_offsets[1] + 32);
    EXPECT_EQ(b.pointer_at(b.stage_offsets[2] + 24), b.pointer_at(b.stage_offsets[1] + 24));  // shared
    // The inputs follow the 24-byte calibration header, and five 4-byte inputs put the outputs 20
    // bytes further on.
    EXPECT_EQ(b.pointer_at(b.calibration + 8), b.data() + b.calibration + 24);
    EXPECT_EQ(b.pointer_at(b.calibration + 16), b.data() + b.calibration + 24 + 20);

    const auto head = qmien::ReadFaceDictionaryHead(body);
    EXPECT_EQ(head.nodeCount, 3);
    EXPECT_EQ(head.windowWidth, 24);
    EXPECT_FALSE(head.wide);

    // A relocated block is not walked again.
    const int32_t bad_type = 99;
    // Overwrites the type of stage 0. The second call can succeed because flag 1 makes it return
    // the body without reading the stages again.
    std::memcpy(b.data() + b.stage_offsets[0] + 8, &bad_type, 4);
    EXPECT_EQ(qmien::RelocateFaceDictionary(b.data(), &body), kMienSuccess);
}

TEST(QMienFaceDictionary, DamagedBlocksAreRefused) {
    // The damage function works on a private copy of the block. It is null where the constructor
    // arguments already make the block invalid.
    struct Case {
        const char* what;
        FaceBlock block;
        void (*damage)(FaceBlock&);
        bool untouched;  // refused before anything is rewritten
    };
    // The untouched cases fail on the tags or the two sizes, which are checked before any pointer
    // is stored. The others fail during the walk, when earlier tables may already be rewritten, so
    // their bytes are not compared.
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
        // Copies before the first relocation, while the block holds no absolute addresses yet.
        FaceBlock b = c.block;
        if (c.damage) c.damage(b);
        const int32_t size = b.read_i32(4);
        const std::vector<uint8_t> before(b.data(), b.data() + std::max(size, 36));
        uint8_t* body = nullptr;
        EXPECT_EQ(qmien::RelocateFaceDictionary(b.data(), &body), kMienBadDictionary);
        // A block that failed half way must not be marked as relocated, or the next call would
        // accept it and hand out a body with unfinished pointers. The repeated call at the end of
        // the loop checks the same rule.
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
    // Asking for the work size already relocates the dictionary in place, so the caller's block
    // must be writable even for this query.
    EXPECT_EQ(narrow.flag(), 1);
    // In a wide dictionary the strip takes four times the bytes: 4 x (499 x 24 + 660) = 50544,
    // already a multiple of 16. The stride of 704 enters the image term, while the strip still
    // uses the width of 640.
    FaceBlock wide(24, true, {{}}, {{1, 1}}, 1);
    EXPECT_EQ(qMienGetDetectionWorkSize(640, 480, 704, wide.data()), 50544 + 704 * 480 + 10240 + 14336);
    struct Case {
        int32_t width, height, stride;
    };
    // Zero is the failure value. The refused inputs are an empty side, a stride below the width,
    // and 40000 x 70000 = 2.8 billion bytes, which does not fit the 32-bit result.
    const Case refused[] = {{0, 480, 640}, {640, 0, 640}, {640, 480, 639}, {640, 480, 0}, {1000, 70000, 40000}};
    for (const Case& c : refused) EXPECT_EQ(qMienGetDetectionWorkSize(c.width, c.height, c.stride, narrow.data()), 0);
    EXPECT_EQ(qMienGetDetectionWorkSize(640, 480, 640, nullptr), 0);
}

// The frame holds four x values and then four y values as fractions of the image, in the corner
// order top left, top right, bottom right, bottom left. Corner i is (frame[i], frame[4 + i]).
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
    // In pixels the eyes lie at y = 120 + 0.4 x 240 = 216 and the mouth at 120 + 0.7 x 240 = 288,
    // the bounds used at the end of this test.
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
    // The turn of 2.0 radians is past a right angle, so the estimate must also find the correct
    // quadrant.
    for (float turn : {0.3f, -0.7f, 2.0f}) {
        SCOPED_TRACE(turn);
        const float c = std::cos(turn), s = std::sin(turn), cx = 320, cy = 240;
        // Rotates in image pixels about the box centre (320, 240). Rotating the fractions directly
        // would skew the face, because the box is 320 pixels wide but 240 high.
        auto rotate = [&](float x, float y) { return std::pair{cx + c * (x - cx) - s * (y - cy), cy + s * (x - cx) + c * (y - cy)}; };
        std::vector<qMienPartRecord> turned = kFrontal;
        for (auto& p : turned) {
            const auto [x, y] = rotate(160 + 320 * p.x, 120 + 240 * p.y);
            p.x = (x - 160) / 320;
            p.y = (y - 120) / 240;
        }
        const FrameResult r = estimate(turned, kBox);
        ASSERT_EQ(r.rc, kMienSuccess);
        // The reported angle has the opposite sign to this rotation, in which positive turns take
        // the x axis towards the downward y axis. The other two angles must stay zero, as the face
        // is turned but not tilted out of the image plane.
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
    // Takes the parts by value, so a case can alter its own copy and leave kFrontal as it is.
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
    // A repeated id does not count twice: ids 1, 2, 3, 3 are too few although four records are
    // given. A slot with id 0 is skipped before its position is looked at, so its coordinates of 9
    // do no harm.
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
        // An empty vector may return a null pointer, which would be refused as a bad argument.
        // Passing the address of kFrontal with a count of 0 makes the call reach the check on the
        // number of parts.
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
    // The second eye lies 0.5 pixels right of and 1 pixel below the first. The horizontal distance
    // is raised to 1, so the top edge runs at atan2(1, 1), 45 degrees, and not at the 63 degrees
    // of the raw offsets.
    const float top_x = (r.frame[1] - r.frame[0]) * 640, top_y = (r.frame[5] - r.frame[4]) * 480;
    EXPECT_NEAR(std::atan2(top_y, top_x), std::atan2(1.0f, 1.0f), 1e-3);
}

}  // namespace

namespace {

// Little-endian element bytes.
struct Bytes {
    std::vector<uint8_t> v;
    template <typename T>
    Bytes& add(T x) {
        const auto* p = reinterpret_cast<const uint8_t*>(&x);
        v.insert(v.end(), p, p + sizeof x);
        return *this;
    }
};

// One leaf of class 1 over an 8 x 8 window: four centre-minus-border tests, each must pass.
FaceBlock blob_detector(int32_t bias = 0) {
    Bytes e;
    // Offsets are row x 8 + column. The four centre pixels at rows and columns 3 and 4 are
    // compared with the corners 0, 63, 7 and 56.
    const std::pair<uint16_t, uint16_t> pairs[] = {{3 * 8 + 3, 0}, {4 * 8 + 4, 63}, {3 * 8 + 4, 7}, {4 * 8 + 3, 56}};
    int32_t level = 0;
    // A passed test adds 10, and the last field is the lowest sum allowed after that element: 10,
    // 20, 30, 40. Missing the third test leaves 20 where 30 is needed, so the window is rejected
    // at once and a hit scores exactly 40 plus the bias.
    for (const auto& [a, b] : pairs) e.add(a).add(b).add<int16_t>(10).add<int16_t>(100).add<int32_t>(level += 10);
    FaceBlock::Options o;
    o.windowWidth = o.windowHeight = 8;
    o.faceSize = 20;
    o.calibrationIn = {0, 1};
    o.calibrationOut = {0, 100};
    FaceBlock::Node leaf;
    leaf.classId = 1;
    return FaceBlock({leaf}, {{7, 4, 0, e.v, bias}}, o);
}

// A dark image with one bright 4 x 4 blob at (30, 20).
std::vector<uint8_t> blob_image(int32_t w, int32_t h, int32_t bx = 30, int32_t by = 20) {
    std::vector<uint8_t> img(static_cast<size_t>(w) * h, 20);
    // The blob is 200 brighter than its surroundings, well over the difference of 100 that the
    // detector asks for.
    for (int32_t y = by; y < by + 4; ++y) {
        for (int32_t x = bx; x < bx + 4; ++x) img[y * w + x] = 220;
    }
    return img;
}

// A minScale of 0.9 limits the search to full scale, because the next scale would be 0.841. Tests
// that expect an exact window position depend on this.
qMienDetectionParam params(int32_t mergeMode = 2, float minScale = 0.9f) {
    qMienDetectionParam p;
    qMienInitDetectionParam(&p);
    p.mergeMode = mergeMode;
    p.minScale = minScale;
    return p;
}

TEST(QMienDetection, DesignedWindowIsTheOnlyFace) {
    FaceBlock dict = blob_detector();
    const auto img = blob_image(64, 48);
    const int32_t size = qMienGetDetectionWorkSize(64, 48, 64, dict.data());
    std::vector<uint8_t> work(size);
    const qMienDetectionParam p = params();
    // Windows starting at columns 27 to 29 and rows 17 to 19 have all four centre pixels on the
    // blob. With steps of 2 from 0, the search visits just (28, 18) among them, hence a single
    // face at that exact place.
    qMienFaceRecord faces[4];
    int32_t count = -1;
    ASSERT_EQ(qMienDetectionEx(img.data(), 64, 48, 64, dict.data(), &p, faces, 4, &count, work.data(), size),
              kMienSuccess);
    ASSERT_EQ(count, 1);
    EXPECT_FLOAT_EQ(faces[0].x, 28.0f / 64);
    EXPECT_FLOAT_EQ(faces[0].y, 18.0f / 48);
    EXPECT_FLOAT_EQ(faces[0].width, 8.0f / 64);
    EXPECT_FLOAT_EQ(faces[0].height, 8.0f / 48);
    EXPECT_NEAR(faces[0].angle1, 0, 1e-6);
    EXPECT_NEAR(faces[0].angle3, 0, 1e-6);
    EXPECT_FLOAT_EQ(faces[0].confidence, 0.4f);  // score 40 over scale 100, calibrated 1:100, over 100

    // A threshold above the confidence removes it; one byte less of work buffer is refused.
    qMienDetectionParam strict = p;
    strict.confidenceThreshold = 0.5f;
    ASSERT_EQ(qMienDetectionEx(img.data(), 64, 48, 64, dict.data(), &strict, faces, 4, &count, work.data(), size),
              kMienSuccess);
    EXPECT_EQ(count, 0);
    // A sentinel value: the refused call must leave the count as it was.
    count = -1;
    EXPECT_EQ(qMienDetectionEx(img.data(), 64, 48, 64, dict.data(), &p, faces, 4, &count, work.data(), size - 1),
              kMienWorkBufferError);
    EXPECT_EQ(count, -1);
}

TEST(QMienDetection, DefaultsOnAFullFrameWithTheExactWorkSize) {
    FaceBlock dict = blob_detector();
    const auto img = blob_image(640, 480, 300, 200);
    const int32_t size = qMienGetDetectionWorkSize(640, 480, 640, dict.data());
    std::vector<uint8_t> work(size);
    qMienDetectionParam p;
    qMienInitDetectionParam(&p);  // merge kind 3: re-detection around each face
    qMienFaceRecord face;
    int32_t count = 0;
    ASSERT_EQ(qMienDetectionEx(img.data(), 640, 480, 640, dict.data(), &p, &face, 1, &count, work.data(), size),
              kMienSuccess);
    ASSERT_EQ(count, 1);
    // Half the width in pixels is width x 320, and half the height is height x 240. The blob
    // covers 4 pixels from (300, 200), which puts its centre at (302, 202).
    EXPECT_NEAR(face.x * 640 + face.width * 320, 302, 2.0);  // centred on the blob
    EXPECT_NEAR(face.y * 480 + face.height * 240, 202, 2.0);

    // The count-limited search finds it too.
    p.stopAtCount = 1;
    ASSERT_EQ(qMienDetectionEx(img.data(), 640, 480, 640, dict.data(), &p, &face, 1, &count, work.data(), size),
              kMienSuccess);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(face.x * 640 + face.width * 320, 302, 2.0);
}

TEST(QMienDetection, OverhangingWindowsReadTheFillValue) {
    // One test: the window's top-left byte is much brighter than its bottom-right one. On a flat
    // image only windows whose top-left lies outside the image (filled with 192) pass.
    Bytes e;
    // Passes when the top-left byte exceeds the bottom-right one by more than 100. Fill against
    // image gives 192 - 50 = 142 and passes; image against image, or fill against fill, gives 0
    // and is rejected.
    e.add<uint16_t>(0).add<uint16_t>(63).add<int16_t>(10).add<int16_t>(100).add<int32_t>(10);
    FaceBlock::Options o;
    o.windowWidth = o.windowHeight = 8;
    o.calibrationIn = {0, 1};
    o.calibrationOut = {0, 100};
    FaceBlock::Node leaf;
    leaf.classId = 1;
    FaceBlock dict({leaf}, {{7, 1, 0, e.v, 0}}, o);
    const std::vector<uint8_t> img(48 * 40, 50);
    const int32_t size = qMienGetDetectionWorkSize(48, 40, 48, dict.data());
    std::vector<uint8_t> work(size);
    qMienDetectionParam p = params(0, 0.9f);
    p.mergeMode = 2;  // suppression only
    p.horizontalOverhang = p.verticalOverhang = 0.5f;  // 4 pixels
    // A hit scores just 10, which becomes a confidence of 0.1. The default threshold of 0.3 would
    // drop it.
    p.confidenceThreshold = 0;
    qMienFaceRecord faces[64];
    int32_t count = 0;
    ASSERT_EQ(qMienDetectionEx(img.data(), 48, 40, 48, dict.data(), &p, faces, 64, &count, work.data(), size),
              kMienSuccess);
    ASSERT_GT(count, 0);
    for (int32_t i = 0; i < count; ++i) EXPECT_TRUE(faces[i].x < 0 || faces[i].y < 0) << faces[i].x << "," << faces[i].y;
    // Without overhang the windows lie inside the flat image, where the difference is 0, so
    // nothing may be found.
    p.horizontalOverhang = p.verticalOverhang = 0;
    ASSERT_EQ(qMienDetectionEx(img.data(), 48, 40, 48, dict.data(), &p, faces, 64, &count, work.data(), size),
              kMienSuccess);
    EXPECT_EQ(count, 0);
}

TEST(QMienDetection, ArgumentChecksInOrder) {
    FaceBlock dict = blob_detector();
    const auto img = blob_image(64, 48);
    const int32_t size = qMienGetDetectionWorkSize(64, 48, 64, dict.data());
    std::vector<uint8_t> work(size);
    // Starts from valid parameters and alters what one case is about, so the result can be traced
    // to that change.
    auto changed = [](auto change) {
        qMienDetectionParam p = params();
        change(p);
        return p;
    };
    struct Case {
        const char* what;
        qMienDetectionParam p;
        qMienResult rc;
    };
    // Mode 1 goes with a 52-byte block and mode 2 with 56 bytes. In mode 1 stopAtCount is not
    // checked, so 7 passes there, whereas 2 is refused in mode 2. A first row of 49 lies past the
    // 48 image rows.
    const Case cases[] = {
        {"mode 1 with the mode-2 size", changed([](auto& p) { p.mode = 1; }), kMienBadArgument},
        {"mode 2 with the mode-1 size", changed([](auto& p) { p.size = 52; }), kMienBadArgument},
        {"stop flag 2", changed([](auto& p) { p.stopAtCount = 2; }), kMienBadArgument},
        {"scale step 1", changed([](auto& p) { p.scaleStep = 1; }), kMienBadArgument},
        {"start scale 0", changed([](auto& p) { p.startScale = 0; }), kMienBadArgument},
        {"column step 0", changed([](auto& p) { p.columnStep = 0; }), kMienBadArgument},
        {"row beyond the image", changed([](auto& p) { p.firstRow = 49; }), kMienBadArgument},
        {"merge mode 3", changed([](auto& p) { p.mergeMode = 3; }), kMienBadArgument},
        {"NaN threshold passes", changed([](auto& p) { p.confidenceThreshold = std::nanf(""); }), kMienSuccess},
        {"mode 1 block", changed([](auto& p) { p.mode = 1, p.size = 52, p.stopAtCount = 7; }), kMienSuccess},
    };
    qMienFaceRecord faces[2];
    int32_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qMienDetectionEx(img.data(), 64, 48, 64, dict.data(), &c.p, faces, 2, &count, work.data(), size), c.rc);
    }
    const qMienDetectionParam p = params();
    // The calls below spoil one argument at a time: no image, a stride below the width, room for
    // no faces, no count pointer, a block without tags, and no work buffer. The last two have
    // result codes of their own.
    EXPECT_EQ(qMienDetectionEx(nullptr, 64, 48, 64, dict.data(), &p, faces, 2, &count, work.data(), size), kMienBadArgument);
    EXPECT_EQ(qMienDetectionEx(img.data(), 64, 48, 63, dict.data(), &p, faces, 2, &count, work.data(), size), kMienBadArgument);
    EXPECT_EQ(qMienDetectionEx(img.data(), 64, 48, 64, dict.data(), &p, faces, 0, &count, work.data(), size), kMienBadArgument);
    EXPECT_EQ(qMienDetectionEx(img.data(), 64, 48, 64, dict.data(), &p, faces, 2, nullptr, work.data(), size), kMienBadArgument);
    std::vector<uint8_t> not_a_block(64, 0);
    EXPECT_EQ(qMienDetectionEx(img.data(), 64, 48, 64, not_a_block.data(), &p, faces, 2, &count, work.data(), size),
              kMienBadDictionary);
    EXPECT_EQ(qMienDetectionEx(img.data(), 64, 48, 64, dict.data(), &p, faces, 2, &count, nullptr, size),
              kMienWorkBufferError);
}

TEST(QMienDetection, LocalDetectionAroundEarlierFaces) {
    FaceBlock dict = blob_detector();
    const auto img = blob_image(64, 48);
    // The size computed for the whole image also serves the local search.
    const int32_t size = qMienGetDetectionWorkSize(64, 48, 64, dict.data());
    std::vector<uint8_t> work(size);
    // A seed box near the blob, and one at the image border (its region is clipped).
    const qMienFaceRecord seeds[2] = {{27.0f / 64, 17.0f / 48, 10.0f / 64, 10.0f / 48, 0, 0, 0, 0},
                                      {-0.05f, -0.05f, 0.2f, 0.2f, 0, 0, 0, 0}};
    qMienFaceRecord faces[4];
    int32_t count = 0;
    ASSERT_EQ(qMienDetectionLocal(img.data(), 64, 48, 64, dict.data(), 0.841f, 2.0f, 2.0f, 1, 1, 0.1f, seeds, 2, faces, 4,
                                  &count, work.data(), size),
              kMienSuccess);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(faces[0].x * 64 + faces[0].width * 32, 32, 1.0);
    EXPECT_NEAR(faces[0].y * 48 + faces[0].height * 24, 22, 1.0);

    // The rest of the test repeats the valid call with one value changed: a factor of 0.5, a step
    // of 0, no seeds, and a work buffer of 100 bytes.
    EXPECT_EQ(qMienDetectionLocal(img.data(), 64, 48, 64, dict.data(), 0.841f, 0.5f, 2.0f, 1, 1, 0.1f, seeds, 2, faces,
                                  4, &count, work.data(), size),
              kMienBadArgument);
    EXPECT_EQ(qMienDetectionLocal(img.data(), 64, 48, 64, dict.data(), 0.841f, 2.0f, 2.0f, 0, 1, 0.1f, seeds, 2, faces,
                                  4, &count, work.data(), size),
              kMienBadArgument);
    EXPECT_EQ(qMienDetectionLocal(img.data(), 64, 48, 64, dict.data(), 0.841f, 2.0f, 2.0f, 1, 1, 0.1f, seeds, 0, faces,
                                  4, &count, work.data(), size),
              kMienBadArgument);
    EXPECT_EQ(qMienDetectionLocal(img.data(), 64, 48, 64, dict.data(), 0.841f, 2.0f, 2.0f, 1, 1, 0.1f, seeds, 2, faces,
                                  4, &count, work.data(), 100),
              kMienWorkBufferError);
}

// Rival children: the evaluator takes the lowest-scored pending node, so a margin decides.
TEST(QMienTree, MarginsPruneRivalsAndTheLowestPendingLeafIsReported) {
    // Builds one type 1 element that adds its weight whatever the window holds, as both offsets
    // name the same pixel and the threshold is -1.
    auto always = [](int16_t weight) {
        Bytes e;  // 0 - 0 > -1 always holds
        e.add<uint16_t>(0).add<uint16_t>(0).add<int16_t>(weight).add<int16_t>(-1);
        return e.v;
    };
    // A child is kept when its score minus its rival's reaches its margin. The root adds 1, so the
    // children stand at 31 and 21, with differences of 10 and -10. Margin -15 keeps both, 5 keeps
    // the higher one, and 20 keeps neither.
    for (int32_t margin : {-15, 5, 20}) {
        SCOPED_TRACE(margin);
        FaceBlock::Node root{{1, 2}, 0, 0, {margin, margin}};
        FaceBlock::Node high{{}, 5, 0};
        FaceBlock::Node low{{}, 6, 0};
        FaceBlock::Options o;
        o.windowWidth = o.windowHeight = 4;
        o.calibrationIn = {0};
        o.calibrationOut = {0};
        FaceBlock dict({root, high, low}, {{1, 1, 0, always(1), 0}, {1, 1, 0, always(30), 0}, {1, 1, 0, always(20), 0}}, o);
        uint8_t* body = nullptr;
        // The tree walk follows the relocated pointers, so this call has to come first.
        ASSERT_EQ(qmien::RelocateFaceDictionary(dict.data(), &body), kMienSuccess);
        const uint8_t block[16] = {};
        const auto result = qmien::EvaluateTree(body, block);
        if (margin < 0) {
            EXPECT_EQ(result.classId, 6);  // both kept; the lower one is taken first
            EXPECT_EQ(result.score, 21);
        } else if (margin == 5) {
            EXPECT_EQ(result.classId, 5);  // 21 - 31 < 5 prunes the lower one
            EXPECT_EQ(result.score, 31);
        } else {
            EXPECT_EQ(result.classId, -1);  // 31 - 21 < 20 prunes both
            EXPECT_EQ(result.score, qmien::kRejected);
        }
    }
}

// One stage per family on a designed window block.
TEST(QMienStages, FamiliesAndEarlyRejection) {
    uint8_t block[16] = {};
    // The pixel differences used below follow from these values: 0 minus 1 is 60, 0 minus 2 is 30,
    // and 2 minus 1 is 30.
    block[0] = 100;
    block[1] = 40;
    block[2] = 70;
    struct Case {
        const char* what;
        int32_t type;
        std::vector<uint8_t> element;
        int32_t expected;
    };
    // Returns the same Bytes so that calls can be nested. The innermost call writes first, which
    // keeps the pairs in element order.
    auto pair = [](Bytes& b, uint16_t a, uint16_t c) -> Bytes& { return b.add(a).add(c); };
    Bytes single, singleMiss, dbl, fern, table, reject;
    pair(single, 0, 1).add<int16_t>(7).add<int16_t>(59);                 // 60 > 59: +7
    // Differs from the element above in the threshold alone and shows that the comparison is
    // strict.
    pair(singleMiss, 0, 1).add<int16_t>(7).add<int16_t>(60);             // 60 > 60 fails
    // The two weights come before the two thresholds. The difference of 30 passes 10 but not 40,
    // so the 5 is not added.
    pair(dbl, 0, 2).add<int16_t>(3).add<int16_t>(5).add<int16_t>(10).add<int16_t>(40);  // 30: +3 only
    pair(pair(pair(fern, 0, 1), 1, 0), 2, 1).add<int8_t>(0).add<int8_t>(0).add<int8_t>(0).add<uint8_t>(0x20).add<int16_t>(9);
    // fern bits: 60 > 0, -60 > 0, 30 > 0 give index 4 + 0 + 1 = 5: bit 5 set, +9
    pair(pair(table, 0, 1), 2, 0).add<int8_t>(10).add<int8_t>(100).add<int8_t>(-40).add<int8_t>(-20);
    for (int8_t v = 0; v < 9; ++v) table.add<int8_t>(static_cast<int8_t>(10 * v));
    table.add<uint8_t>(0);  // n1 = 1 (60 > 10 only), n2 = 1 (-30 > -40 only): value 3 x 1 + 1 = 4 -> 40
    pair(reject, 0, 1).add<int16_t>(-50).add<int16_t>(0).add<int32_t>(-10);  // sum -50 < -10: rejected
    // Expected scores are the element's contribution plus the stage bias of 3. A rejected stage
    // returns kRejected in place of a sum.
    const Case cases[] = {
        {"single threshold", 1, single.v, 7 + 3},
        {"single threshold, not above", 1, singleMiss.v, 3},
        {"double threshold", 2, dbl.v, 3 + 3},
        {"three-comparison fern", 25, fern.v, 9 + 3},
        {"two-pair table", 31, table.v, 40 + 3},
        {"early rejection", 7, reject.v, qmien::kRejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaceBlock::Options o;
        o.windowWidth = o.windowHeight = 4;
        o.calibrationIn = {0};
        o.calibrationOut = {0};
        FaceBlock dict({FaceBlock::Node{}}, {{c.type, 1, 0, c.element, 3}}, o);
        uint8_t* body = nullptr;
        ASSERT_EQ(qmien::RelocateFaceDictionary(dict.data(), &body), kMienSuccess);
        // Hands the stage over directly by its recorded offset, without a tree walk. Relocation
        // must have run, as the stage's element pointer is zero before it.
        EXPECT_EQ(qmien::EvaluateStage(dict.data() + dict.stage_offsets[0], block, 0), c.expected);
    }
}

}  // namespace
