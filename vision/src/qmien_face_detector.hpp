#pragma once
// The classic multi-pose face detector: a window slides over an image pyramid, a tree of boosted
// pixel-difference stages rejects it or names a head pose, and the accepted windows are
// suppressed, merged, calibrated and thresholded. Everything lives in the caller's work buffer.
#include "qmien_dictionary.hpp"
#include "vision/qmien.hpp"

#include <cstdint>

namespace qmien {

inline constexpr int64_t Align16(int64_t v) { return (v + 15) / 16 * 16; }
// Bytes of the window scanner's strip for a width x height image and windows of windowWidth.
int64_t StripBytes(int64_t width, int64_t height, int64_t windowWidth, bool wide);

// The engine's only allocator: reservations from the caller's buffer, released in reverse order.
class WorkArena {
public:
    bool Attach(uint8_t* buffer, int64_t capacity);
    int32_t Check(int64_t total) const;  // 0, -1 without a buffer, -2 when too small
    uint8_t* Reserve(int64_t bytes);
    void Release(int64_t bytes);
    int64_t Available() const { return capacity_ - used_; }

private:
    uint8_t* base_ = nullptr;
    int64_t used_ = 0, capacity_ = 0;
    bool attached_ = false;
};

struct FaceCandidate {
    float x, y, w, h;  // fractions of the scanned image
    int32_t score;
    uint16_t classId, count;
    float angle1, angle2, angle3;
    float weight;
};
static_assert(sizeof(FaceCandidate) == 40);

struct FaceNode {
    FaceNode* prev;
    FaceNode* next;
    FaceCandidate c;
};
static_assert(sizeof(FaceNode) == 56);

// Intrusive list over a pool of nodes carved from the work buffer; a full pool drops additions.
class FacePool;
class FaceList {
public:
    bool PushBack(FacePool& pool, const FaceCandidate& c);
    void Remove(FacePool& pool, FaceNode* node);
    void Clear(FacePool& pool);
    FaceNode* head = nullptr;
    FaceNode* tail = nullptr;
    int32_t count = 0;
};
class FacePool {
public:
    void Build(uint8_t* bytes, int64_t size);
    FaceNode* Take();
    void Give(FaceNode* node);

private:
    FaceNode* free_ = nullptr;
};

struct DetectorSettings {
    float startScale = 1.0f, scaleStep = 0.841f, minScale = 0;
    int32_t firstColumn = 0, firstRow = 0, columnStep = 2, rowStep = 2;
    int32_t horizontalOverhang = 0, verticalOverhang = 0;  // pixels, 0 .. 10
    float threshold = 0.3f;
    float expandX = 1.5f, expandY = 1.5f;
    int32_t mergeKind = 3;
    int32_t rawPerScan = 256;  // raw candidates one scan keeps; further ones are dropped
};

struct ImageView {
    const uint8_t* pixels;
    int32_t width, height, stride;
};

class PyramidFaceDetector {
public:
    PyramidFaceDetector(const uint8_t* faceBody, WorkArena& arena, FacePool& pool, const DetectorSettings& settings);
    // The whole image; kind 3 re-detects around each face with steps of 1 unless `limited`.
    int32_t FullSearch(const ImageView& image, FaceList& out);
    int32_t CountLimitedSearch(const ImageView& image, int32_t wanted, FaceList& out);
    // Around the boxes of `seeds` (angles and scores unused): merge kind 2 over all results.
    int32_t LocalSearch(const ImageView& image, const FaceList& seeds, FaceList& out);
    // The raw windows of a pyramid scan, unmerged and uncalibrated (the part classifiers' use).
    int32_t ScanCandidates(const ImageView& image, float start, float step, float minimum, FaceList& out) {
        return PyramidScan(image, start, step, minimum, out, nullptr);
    }

private:
    struct Scan;
    struct Buffers;
    int32_t Reserve(const ImageView& image, Buffers*& out, uint8_t* storage);
    void ReleaseBuffers(Buffers& b);
    void ScanInto(Buffers& b, const uint8_t* img, int32_t w, int32_t h, int32_t stride, FaceList& out,
                  const float* region);
    int32_t PyramidScan(const ImageView& image, float start, float step, float minimum, FaceList& out,
                        const float* region);
    void LocalDetect(const ImageView& image, const FaceCandidate& face, FaceList& out);
    void ApplyMergeKind(const ImageView& image, FaceList& list, bool unitSteps);
    void CalibrateAndAdjust(FaceList& list);

    const uint8_t* body_;
    FaceDictionaryHead head_;
    WorkArena& arena_;
    FacePool& pool_;
    DetectorSettings s_;
};

// Halving and scaling of the pyramid: the 2 x 2 mean when the target is exactly half, else
// 8.8 fixed-point bilinear; `dst` rows are `dw` bytes apart.
void ResizeImage(const uint8_t* src, int32_t sw, int32_t sh, int32_t stride, uint8_t* dst, int32_t dw, int32_t dh);

// Pose angles of a detector class (1-based).
void ClassAngles(int32_t classId, float& a1, float& a2, float& a3);
// Intersection over the smaller box above t.
bool Overlaps(const FaceCandidate& a, const FaceCandidate& b, float t);
void Suppress(FaceList& list, FacePool& pool, float t);
void MergeWith(FaceCandidate& e, const FaceList& m, float t);
float Calibrate(const uint8_t* table, float v);

}  // namespace qmien
