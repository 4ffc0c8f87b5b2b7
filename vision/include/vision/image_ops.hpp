#pragma once
// Image steps of the network detectors: type conversion, bilinear resize, the rotated face crop,
// reordering and scaling of network inputs, and mapping crop points back to the image. Image
// sampling is integer fixed point with 8 fractional bits, so network inputs are reproducible
// to the pixel. Images are 8-bit; three-channel pixels are three consecutive bytes.
#include "vision/qlumo_records.hpp"
#include "vision/qlumo_types.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace qLumo {

// Entry k = round(256 sin(k / 256)): angles in 1/256 radian, 402 being a quarter turn.
inline constexpr int kSineTableSize = 403;
extern const std::array<int16_t, kSineTableSize> kSineTable;

struct FixedSinCosValue {
    int32_t sine;
    int32_t cosine;
};
// Sine and cosine in 8.8 fixed point of an angle in 1/256 radian. Angles of a half turn or more
// are first reduced by a full turn (1608).
FixedSinCosValue FixedSinCos(int32_t angle);

struct CropMargins {
    float left, right, top, bottom;  // fractions of the box width (left, right) or height (top, bottom)
};

// 1 for grey, 3 for the three-channel types, 4 for type 4, 0 for anything else.
int ChannelCount(int32_t type);
// Exchanges the first and third byte of every pixel of a packed three-channel buffer.
qLumoResult SwapRedBlue(uint8_t* pixels, int width, int height);
// Packed source to a distinct packed destination: three-channel to three-channel, grey to any
// but type 4; 13 otherwise.
qLumoResult ConvertImage(const uint8_t* src, int width, int height, int32_t srcType, uint8_t* dst, int32_t dstType);
// Interleaved float destination of the first three channels (stepping `channels` bytes per source
// pixel); values stay integers 0 .. 255.
void ResizeBilinear(float* dst, int dstWidth, int dstHeight, int dstStep, const uint8_t* src, int srcWidth,
                    int srcHeight, int srcStride, int channels);
// Interleaved to planar, in place; 3 when the temporary copy cannot be allocated.
qLumoResult InterleavedToPlanar(float* values, int width, int height, int channels);
// v -> v x 2/255 - 1, in place.
qLumoResult NormalizeSigned(float* values, int width, int height, int channels);
// Widens the face box by the margins, rotates it by -angle about its centre and samples it on a
// dstWidth x dstHeight grid (127 outside the image). Grey gives one float per pixel, the
// three-channel types three; 13 for any other type. `cropBox` receives the widened box.
qLumoResult CropRotated(const uint8_t* image, int width, int height, int stride, int32_t type, const _QLumoFaceBox& face,
                        const CropMargins& margins, float* dst, int dstWidth, int dstHeight, int dstStep,
                        _QLumoFaceBox& cropBox);
// The rotated bilinear sampler behind CropRotated for a grey image: centre (cx, cy) and extent
// (w8, h8) in 1/256 pixel, angle in 1/256 radian, one float per destination pixel, 127 where the
// 2 x 2 neighbourhood leaves the image.
void SampleRotatedGrey(const uint8_t* image, int width, int height, int stride, int64_t cx, int64_t cy, int64_t w8,
                       int64_t h8, int32_t angle, float* dst, int dw, int dh);
// The same sampler with 8-bit output (the fraction bits truncated), 127 outside the image.
void SampleRotatedGrey8(const uint8_t* image, int width, int height, int stride, int64_t cx, int64_t cy, int64_t w8,
                        int64_t h8, int32_t angle, uint8_t* dst, int dw, int dh);
// Points in crop pixels of a cropWidth x cropHeight crop to image pixels; inverts CropRotated.
qLumoResult MapPointsToImage(std::vector<_QLumoPart>& points, int cropWidth, int cropHeight,
                             const _QLumoFaceBox& cropBox);

}  // namespace qLumo
