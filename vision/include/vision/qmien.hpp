#pragma once
// The classic face engine's boundary: C-linkage entry points that work inside caller-owned
// memory (no heap, no files), the detection parameter block and the records that cross it.
// Coordinates are relative: x as a fraction of the image width, y of its height, part positions
// relative to their face box.
#include <cstddef>
#include <cstdint>

using qMienResult = int32_t;
inline constexpr qMienResult kMienSuccess = 0;
inline constexpr qMienResult kMienWorkBufferError = static_cast<int32_t>(0x808b0001u);  // missing or too small
inline constexpr qMienResult kMienBadArgument = static_cast<int32_t>(0x808b0002u);
inline constexpr qMienResult kMienBadDictionary = static_cast<int32_t>(0x808b0003u);
inline constexpr qMienResult kMienNotEnoughParts = static_cast<int32_t>(0x808b0004u);
inline constexpr qMienResult kMienOutOfRange = static_cast<int32_t>(0x808b0005u);

// 56 bytes in mode 2, 52 in mode 1 (no stop flag).
struct qMienDetectionParam {
    int32_t mode;
    int32_t size;
    float startScale;
    float scaleStep;  // factor from one pyramid scale to the next
    float minScale;
    int32_t firstColumn;
    int32_t firstRow;
    int32_t columnStep;
    int32_t rowStep;
    float horizontalOverhang;  // fractions of the window size
    float verticalOverhang;
    float confidenceThreshold;
    int32_t mergeMode;
    int32_t stopAtCount;  // mode 2 only
};
static_assert(sizeof(qMienDetectionParam) == 56 && offsetof(qMienDetectionParam, scaleStep) == 12 &&
              offsetof(qMienDetectionParam, columnStep) == 28 && offsetof(qMienDetectionParam, mergeMode) == 48 &&
              offsetof(qMienDetectionParam, stopAtCount) == 52);

struct qMienFaceRecord {
    float x, y, width, height;  // box, fractions of the image
    float angle1;               // roll (in-plane), radians
    float angle2;               // pitch
    float angle3;               // yaw
    float confidence;
};
static_assert(sizeof(qMienFaceRecord) == 32 && offsetof(qMienFaceRecord, angle1) == 16);

struct qMienPartRecord {
    int32_t id;  // 1, 2 the eyes, 3 the nose, 4 the mouth; 0 an empty slot
    float x, y;  // relative to the face box
    float confidence;
};
static_assert(sizeof(qMienPartRecord) == 16);

struct qMienLandmarkRecord {
    int32_t word;
    float x, y;
};
static_assert(sizeof(qMienLandmarkRecord) == 12);

extern "C" {

// The defaults: mode 2, size 56, scales 1 / 0.841 / 0, steps 2, threshold 0.3, merge mode 1.
qMienResult qMienInitDetectionParam(qMienDetectionParam* param);

// Bytes of work buffer the face detectors need for an image with this face dictionary; 0 for bad
// sizes, a dictionary that does not relocate, or more than 2^31 - 1. Relocates the dictionary.
int32_t qMienGetDetectionWorkSize(int32_t width, int32_t height, int32_t stride, void* faceDictionary);

// Faces over the image pyramid, best first: up to maxCount records, *outCount of them. With mode 2
// and the stop flag the search stops once it holds min(maxCount, 256) faces. The work buffer
// holds at least qMienGetDetectionWorkSize bytes.
qMienResult qMienDetectionEx(const uint8_t* image, int32_t width, int32_t height, int32_t stride, void* faceDictionary,
                             const qMienDetectionParam* param, qMienFaceRecord* facesOut, int32_t maxCount,
                             int32_t* outCount, void* work, int32_t workSize);

// Faces re-detected around the boxes of earlier faces, at finer steps.
qMienResult qMienDetectionLocal(const uint8_t* image, int32_t width, int32_t height, int32_t stride,
                                void* faceDictionary, float scaleStep, float xExpand, float yExpand, int32_t xStep,
                                int32_t yStep, float threshold, const qMienFaceRecord* facesIn, int32_t countIn,
                                qMienFaceRecord* facesOut, int32_t maxCount, int32_t* outCount, void* work,
                                int32_t workSize);

// The two eyes, the nose and the mouth of a face (ids 1 to 4), relative to its box. The check
// dictionary may be null; with one, the combination of part candidates its geometry model
// accepts is chosen, and none when no combination passes. The first partsCapacity (at least 4)
// records are zeroed, each part found is written to slot id - 1, and *partsCount receives the
// number of writes. minPatchX and minPatchY lie in 1 .. width and 1 .. height.
qMienResult qMienPartsAlign(const uint8_t* image, int32_t width, int32_t height, int32_t stride, void* partsDictionary,
                            void* checkDictionary, int32_t minPatchX, int32_t minPatchY, const qMienFaceRecord* face,
                            qMienPartRecord* partsOut, int32_t partsCapacity, int32_t* partsCount, void* work,
                            int32_t workSize);

// Head angles (3 floats) and the square face frame (4 corner x, then 4 corner y, fractions of
// the image; top-left, top-right, bottom-right, bottom-left) from the four parts of a face.
qMienResult qMienEstimateFaceFrame(int32_t width, int32_t height, const float* faceBox, const qMienPartRecord* parts,
                                   int32_t partsCount, float* anglesOut, float* frameOut);

// Landmarks fitted inside a face box: mode 1 a single pass, 2 also a pass on the mirrored patch
// (68-point dictionaries). `landmarksOut` holds at least 74 records: the points (word 100, image
// fractions), the two eye centres for 68 points, then ten floats of tracking state in records
// 70 to 73.
qMienResult qMienStartSdmTracking(const uint8_t* image, int32_t width, int32_t height, int32_t stride,
                                  void* sdmDictionary, int32_t mode, const qMienFaceRecord* face,
                                  qMienLandmarkRecord* landmarksOut, void* work, int32_t workSize);
// The next frame from the previous landmark array (which may be `landmarksOut` itself); mode 2
// selects the mirrored pass, any other value the single pass.
qMienResult qMienTrackSdm(const uint8_t* image, int32_t width, int32_t height, int32_t stride, void* sdmDictionary,
                          int32_t mode, const qMienLandmarkRecord* previous, qMienLandmarkRecord* landmarksOut,
                          void* work, int32_t workSize);

}  // extern "C"

namespace qmien {

// Work-buffer bytes of qMienPartsAlign for width x height images with this parts dictionary,
// and of the SDM entry points with this landmark dictionary; 0 when the dictionary does not
// relocate or the count would exceed 2^31 - 1. Both relocate the dictionary.
int32_t PartsAlignWorkSize(int32_t width, int32_t height, void* partsDictionary);
int32_t SdmWorkSize(void* sdmDictionary);

}  // namespace qmien
