#pragma once
// Supervised-descent landmark fitting of the classic face engine: a rotated, scale-normalised
// patch around the face, the dictionary's mean shape placed in a box, then regression stages
// that move every point by a learnt linear map of gradient-orientation descriptors.
#include "qmien_dictionary.hpp"
#include "qmien_face_detector.hpp"

#include <cstdint>

namespace qmien {

// Bytes of arena one fit needs: coordinates, cell histograms, two 256 x 256 float buffers, the
// feature vector and the stage displacement.
int64_t SdmArenaBytes(int32_t points);

struct SdmBox {
    float left, top, width, height;  // image pixels
    float roll;                      // radians
};

// The ten floats of tracking state carried in records 70 to 73 of the landmark array.
struct SdmState {
    float shift, ratio;
    float centreX, centreY;  // fractions of the image
    float extentX, extentY;
    float roll;
    float innerError, jawError, overallError;
};

// Box of the start call from a face record (fractions) in a width x height image.
SdmBox StartBox(const qMienFaceRecord& face, int32_t width, int32_t height);
// Box of the tracking call from the previous state.
SdmBox TrackBox(const SdmState& previous, int32_t width, int32_t height);

// Fits from `box` and writes the landmark array (points, eye centres for 68 points, state).
// 0, -2 for a patch above 256 pixels or a too small arena, -1 without one.
int32_t FitLandmarks(const ImageView& image, const SdmDictionary& dictionary, WorkArena& arena, const SdmBox& box,
                     float marginFactor, float shift, float ratio, bool mirrored, qMienLandmarkRecord* out);

SdmState ReadSdmState(const qMienLandmarkRecord* landmarks);

// The descriptor of one point for one stage: 128 values 0 .. 255 (exposed for tests).
void SdmDescriptor(const float* patch, int32_t pw, int32_t ph, int32_t px, int32_t py, float scale,
                   const float* weights, const int32_t* cells, float* out);

}  // namespace qmien
