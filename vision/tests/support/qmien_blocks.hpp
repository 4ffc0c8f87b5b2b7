#pragma once
// Designed dictionary blocks of the classic face engine for tests: a byte writer, a face
// dictionary that accepts every window, a parts dictionary whose classifiers fire on dark dots
// drawn where the eyes, nose and mouth lie, and landmark dictionaries of a fixed mean shape.
#include <vision/qmien.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vision_test {

// Writes a classic-engine dictionary block: tags and head, then whatever the test appends; the
// size goes to offset 4 and to the end, the block into 8-byte aligned memory.
class DictionaryBlock {
public:
    DictionaryBlock(const char* kind, const char* format);
    void i32(int32_t v) { put(&v, 4); }
    void f32(float v) { put(&v, 4); }
    void pad(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void floats(const std::vector<float>& v) { put(v.data(), 4 * v.size()); }
    void put(const void* p, size_t n);
    void set(size_t at, const void* p, size_t n);  // overwrites bytes already written
    size_t size() const { return bytes_.size(); }
    // The finished block; later appends need another finish.
    uint8_t* finish();
    int32_t i32_at(size_t at) const;
    const uint8_t* pointer_at(size_t at) const;

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> storage_;
};

// One node whose stage has no elements: every 24 x 24 window is a face of class 1, confidence 1.
DictionaryBlock AcceptingFaceDictionary();

// The dot face: patch = face box at kDotPatch x kDotPatch pixels, parts at these face-box places.
inline constexpr int32_t kDotPatch = 64, kDotWindow = 8;
inline constexpr float kDotParts[4][2] = {{0.3f, 0.35f}, {0.7f, 0.35f}, {0.5f, 0.6f}, {0.5f, 0.8f}};
inline constexpr int32_t kPartLetters[4] = {'<', '=', '&', '>'};

struct DotClassifier {
    int32_t letter;
    int32_t searchLeft, searchTop, searchWidth, searchHeight;  // patch pixels
    float calibratedAt50 = 0.5f;                               // the value a dot's window reports
    float a3Min = -1, a3Max = 1;
};
// Search windows that hold one part each on the upright patch.
std::vector<DotClassifier> FourDotClassifiers();
// One yaw bin (centre 0, half-width 0.5); an 8 x 8 window whose single type 8 stage scores 50
// when the window's pixel (4, 4) is 100 darker than its corner and rejects it otherwise.
DictionaryBlock DotPartsDictionary(const std::vector<DotClassifier>& classifiers);

// Draws the four parts of `face` (fractions of a width x height image) turned by `turn` about
// the box centre as dark dots on `image`, the size the patch sees as 2.5 pixels; returns their
// face-box places.
std::array<std::array<float, 2>, 4> DrawDotFace(std::vector<uint8_t>& image, int32_t width, int32_t height,
                                                 const qMienFaceRecord& face, float turn);

struct SdmStage {
    float scale = 0.1f;
    float dx = 0, dy = 0;  // the same offset for every point; no matrix columns
};
struct SdmSpec {
    int32_t points = 68;
    float reference = 64;
    float verticalOffset = 0;
    float scaleX = 1, scaleY = 1;  // of the mean shape in its box
    std::vector<SdmStage> stages = {};
};
// A mean shape on a grid, with the eye corners 36, 39 (left) and 42, 45 (right) on one line and
// the nose 30 and mouth 62 under their midpoint.
float SdmMeanX(int32_t i);
float SdmMeanY(int32_t i);
DictionaryBlock SdmDictionary(const SdmSpec& spec);
// Scales that stretch that shape over its whole box, so that tracking boxes keep their size.
inline constexpr float kSdmFillScaleX = 1 / 0.6f, kSdmFillScaleY = 1 / 0.42f;

}  // namespace vision_test
