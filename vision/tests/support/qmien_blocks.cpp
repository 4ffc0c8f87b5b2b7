/*
 * Builds engine dictionary blocks field by field for the tests, and draws the dot image that one
 * of them answers to. The builders append to a growing byte vector in layout order, since no field
 * carries a name or tag of its own. finish then copies the bytes into aligned storage, which is
 * what the caller hands on and what i32_at and pointer_at read, so both need a finished block. The
 * dot dictionary and the dot drawing share kDotPatch and have to agree on it.
 */
#include "qmien_blocks.hpp"

#include <cmath>
#include <cstring>

namespace vision_test {

// The head takes 32 bytes: two 4-byte tags, three 4-byte integers and 12 bytes of padding.
DictionaryBlock::DictionaryBlock(const char* kind, const char* format) {
    put(kind, 4);
    i32(0);  // size, set by finish
    put(format, 4);
    i32(0);
    i32(0);  // relocated flag
    pad(12);
}

// Appends the bytes in host order and adds no alignment, so callers pad explicitly to keep 8-byte
// fields on 8-byte offsets.
void DictionaryBlock::put(const void* p, size_t n) {
    bytes_.insert(bytes_.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

// Changes the unfinished bytes only; a block already finished shows the change after the next
// finish. at + n must not exceed size().
void DictionaryBlock::set(size_t at, const void* p, size_t n) { std::memcpy(bytes_.data() + at, p, n); }

uint8_t* DictionaryBlock::finish() {
    // The size counts its own trailing copy: a bare 32-byte head gives 36, stored in five 8-byte
    // words. The trailer is written to storage_ and not to bytes_, so more fields can be appended
    // and finish called again.
    const int32_t size = static_cast<int32_t>(bytes_.size() + 4);
    std::memcpy(bytes_.data() + 4, &size, 4);
    storage_.assign((bytes_.size() + 4 + 7) / 8, 0);
    auto* out = reinterpret_cast<uint8_t*>(storage_.data());
    std::memcpy(out, bytes_.data(), bytes_.size());
    std::memcpy(out + bytes_.size(), &size, 4);
    // The block keeps ownership: the pointer lasts until the next finish or the end of the block's
    // life.
    return out;
}

// Copies the value out, so the offset need not be aligned; it must lie inside the finished block.
int32_t DictionaryBlock::i32_at(size_t at) const {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(storage_.data()) + at, 4);
    return v;
}

// Reads eight bytes of the finished storage as an address; a field still holding its zero padding
// gives null.
const uint8_t* DictionaryBlock::pointer_at(size_t at) const {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(storage_.data()) + at, 8);
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(v));
}

namespace {

// A one-node classifier head: window, face size, score scale 1, not wide.
void classifier_head(DictionaryBlock& b, int32_t window, int32_t faceSize) {
    for (int32_t v : {1, window, window, faceSize}) b.i32(v);
    b.pad(16);  // node and stage pointers
    b.f32(1);
    b.i32(0);
    b.pad(8);  // calibration pointer
}

// A leaf node of class 1, its stage pointer and a stage record of `type` with `elements`.
void leaf_with_stage(DictionaryBlock& b, int32_t type, int32_t elements) {
    b.i32(0);
    b.i32(1);  // class id
    b.pad(32);
    b.pad(8);  // stage pointer
    b.pad(8);  // class identity
    b.i32(type);
    b.i32(elements);
    b.i32(0);  // bias
    b.pad(4 + 8);
}

// Only the length of `in` is written, so `out` must have as many values.
void calibration(DictionaryBlock& b, const std::vector<float>& in, const std::vector<float>& out) {
    b.i32(static_cast<int32_t>(in.size()));
    b.pad(4 + 16);
    b.floats(in);
    b.floats(out);
}

}  // namespace

DictionaryBlock AcceptingFaceDictionary() {
    DictionaryBlock b("FACE", "PD33");
    classifier_head(b, 24, 20);
    leaf_with_stage(b, 1, 0);
    calibration(b, {0}, {100});
    return b;
}

// On the 64-pixel patch the left eye lies at (19.2, 22.4) and the right at (44.8, 22.4). The two
// eye windows meet at x = 32 without overlapping, so each holds one eye.
std::vector<DotClassifier> FourDotClassifiers() {
    return {{'<', 0, 8, 32, 24}, {'=', 32, 8, 32, 24}, {'&', 8, 30, 48, 16}, {'>', 8, 44, 48, 20}};
}

// Three passes lay out the records of all classifiers, then their leaves and stages, then their
// calibrations, each in the order of `classifiers`.
DictionaryBlock DotPartsDictionary(const std::vector<DotClassifier>& classifiers) {
    DictionaryBlock b("PART", "PD33");
    b.i32(kDotPatch);
    b.i32(kDotPatch);
    b.i32(static_cast<int32_t>(classifiers.size()));
    b.pad(4 + 8);
    b.floats({0, 0, 1, 1});
    b.i32(1);
    b.pad(4 + 8);
    b.f32(0.5f);
    b.pad(4);
    b.f32(0);
    const float centre = 4.5f / kDotWindow;  // the centre of pixel (4, 4), where the pair looks
    for (const DotClassifier& c : classifiers) {
        b.i32(c.letter);
        b.floats({c.a3Min, c.a3Max, -1, 1, 0, 0, 1, 1, centre, centre});
        for (int32_t v : {c.searchLeft, c.searchTop, c.searchWidth, c.searchHeight}) b.i32(v);
        b.floats({1.0f, 0.841f, 1.0f});  // one scale
        classifier_head(b, kDotWindow, kDotWindow);
    }
    for (size_t i = 0; i < classifiers.size(); ++i) {
        leaf_with_stage(b, 8, 1);  // double threshold with rejection
        // Offsets into the 8 x 8 window, row by row: 0 is the corner and 4 * 8 + 4 = 36 is pixel
        // (4, 4).
        const uint16_t pair[2] = {0, 4 * kDotWindow + 4};
        b.put(pair, 4);
        const int16_t weights_thresholds[4] = {50, 0, 100, 300};
        b.put(weights_thresholds, 8);
        b.i32(10);  // rejection level
    }
    // A score of 50 lies halfway along the table from 0 to 100, so the doubled end value makes it
    // report calibratedAt50: 0.5 gives an end of 1.
    for (const DotClassifier& c : classifiers) calibration(b, {0, 100}, {0, c.calibratedAt50 * 2});
    return b;
}

std::array<std::array<float, 2>, 4> DrawDotFace(std::vector<uint8_t>& image, int32_t width, int32_t height,
                                                 const qMienFaceRecord& face, float turn) {
    // The classifiers look for a pixel 100 darker than the corner, so the image around the dots
    // has to be 130 or brighter.
    constexpr uint8_t kDot = 30;
    const float bw = face.width * width, bh = face.height * height;
    const float cx = (face.x + face.width / 2) * width, cy = (face.y + face.height / 2) * height;
    // The radius follows the box width alone: a face 128 pixels wide gets dots of radius 5.
    const float radius = 2.5f * bw / kDotPatch, ct = std::cos(turn), st = std::sin(turn);
    std::array<std::array<float, 2>, 4> places{};
    for (int k = 0; k < 4; ++k) {
        const float lx = (kDotParts[k][0] - 0.5f) * bw, ly = (kDotParts[k][1] - 0.5f) * bh;
        // With y pointing down, a positive turn moves a part on the right upwards, anticlockwise
        // as seen.
        const float x = cx + lx * ct + ly * st, y = cy - lx * st + ly * ct;
        // Measured in the upright box even when the face is turned, so a place can fall outside 0
        // to 1.
        places[static_cast<size_t>(k)] = {(x - face.x * width) / bw, (y - face.y * height) / bh};
        for (int py = 0; py < height; ++py) {
            for (int px = 0; px < width; ++px) {
                if (std::hypot(px + 0.5f - x, py + 0.5f - y) <= radius) image[static_cast<size_t>(py) * width + px] = kDot;
            }
        }
    }
    return places;
}

// Other points take nine columns from -0.2 to 0.2: point 10 is in column 1, at -0.15. The eye
// corners are the outermost, which makes the shape 0.6 wide, the figure behind kSdmFillScaleX.
float SdmMeanX(int32_t i) {
    switch (i) {
        case 36: return -0.3f;
        case 39: return -0.1f;
        case 42: return 0.1f;
        case 45: return 0.3f;
        case 30:
        case 62: return 0;  // nose and mouth under the eyes' midpoint: a frontal face
        default: return static_cast<float>(i % 9 - 4) * 0.05f;
    }
}
// Rows of nine points step down by 0.06. With 68 points the last row is 7, at 0.22, so the height
// is 0.42 as in kSdmFillScaleY; nose (-0.02) and mouth (0.16) come out below the eyes at -0.15.
float SdmMeanY(int32_t i) {
    return i == 36 || i == 39 || i == 42 || i == 45 ? -0.15f : static_cast<float>(i / 9) * 0.06f - 0.2f;
}

DictionaryBlock SdmDictionary(const SdmSpec& spec) {
    DictionaryBlock b("PALN", "SDM1");
    const int32_t p = spec.points, s = static_cast<int32_t>(spec.stages.size());
    b.i32(p);
    b.i32(s);
    b.f32(spec.reference);
    b.f32(spec.verticalOffset);
    b.f32(spec.scaleX);
    b.f32(spec.scaleY);
    b.pad(88);  // the eleven table pointers
    for (int32_t i = 0; i < p; ++i) b.f32(SdmMeanX(i));
    for (int32_t i = 0; i < p; ++i) b.f32(SdmMeanY(i));
    for (const SdmStage& stage : spec.stages) b.f32(stage.scale);
    for (int32_t i = 0; i < s; ++i) b.i32(0);      // feature length: no matrix columns
    for (int32_t i = 0; i < s; ++i) b.i32(2 * p);  // rows
    b.pad(8 * static_cast<size_t>(s));
    for (int32_t i = 0; i < s; ++i) b.i32(2 * p);
    for (int32_t i = 0; i < s; ++i) b.i32(1);
    b.pad(8 * static_cast<size_t>(s));
    // Each stage has 2 * p offsets, x and y alternating, to match its row count: 136 floats for 68
    // points.
    for (const SdmStage& stage : spec.stages) {
        for (int32_t i = 0; i < p; ++i) {
            b.f32(stage.dx);
            b.f32(stage.dy);
        }
    }
    b.pad(2 * 10000 * static_cast<size_t>(s));
    return b;
}

}  // namespace vision_test
