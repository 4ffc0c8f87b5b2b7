#pragma once
// Parts alignment of the classic face engine: a rotated, normalised patch cut around a face,
// one small classifier per part and pose range scanned over it, and for each of the two eyes,
// the nose and the mouth a point with a confidence, optionally chosen by the geometry check.
#include "qmien_face_detector.hpp"
#include "qmien_parts_check.hpp"

#include <cstdint>

namespace qmien {

// Arena bytes of one alignment in a width x height image with this relocated parts body.
int64_t PartsArenaBytes(int32_t width, int32_t height, const uint8_t* partsBody);

// The output list of one alignment, in face-box coordinates; full lists drop further points.
struct PartsOutput {
    static constexpr int32_t kCapacity = 256;
    PartPoint items[kCapacity];
    int32_t count = 0;
    void Push(const PartPoint& p) {
        if (count < kCapacity) items[count++] = p;
    }
    void Erase(int32_t i);
};

// Samples the box (centre, size as image fractions, rotation r) into a patchW x patchH patch:
// a sub-image around the rotated box, halved while the box is over twice the patch, then the
// rotated bilinear sampler (127 outside the image).
void SamplePatch(const ImageView& image, float cx, float cy, float bw, float bh, float r, uint8_t* reduced,
                 int64_t reducedBytes, uint8_t* patch, int32_t patchW, int32_t patchH);

// 0; the arena's -1 or -2; -6 when no classifier covers the face's angles. `pool` holds the
// scanned candidates of one classifier at a time. A failed check search leaves `out` empty.
int32_t AlignParts(const ImageView& image, const uint8_t* partsBody, const uint8_t* checkBody, WorkArena& arena,
                   FacePool& pool, const qMienFaceRecord& face, PartsOutput& out);

}  // namespace qmien
