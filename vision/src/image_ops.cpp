/*
 * Integer-based image sampling and pixel conversion for the detectors. Positions and sizes are 8.8
 * fixed point and angles are in 1/256 radian, so the inner loops need only integer steps and table
 * sines. CropRotated widens a face box, turns it to fixed point and samples it through
 * crop_kernel; MapPointsToImage reverses that geometry for points found in the crop, given the box
 * that CropRotated filled in. The remaining functions convert channel order, layout and value
 * range.
 */
#include "vision/image_ops.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace qLumo {
namespace {

// sin by its Taylor series, precise to far below the table's rounding step on [0, 1.6].
constexpr double taylor_sin(double x) {
    double term = x, sum = x;
    for (int n = 1; n < 20; ++n) {
        // Each term follows from the one before: the first pass multiplies x by -x²/6, the second
        // by -x²/20.
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr std::array<int16_t, kSineTableSize> make_sine_table() {
    std::array<int16_t, kSineTableSize> t{};
    for (int k = 0; k < kSineTableSize; ++k) {
        // Entry k is 256·sin(k/256), so 256 stands for 1.0. The values are not negative here, so
        // adding 0.5 and truncating rounds to nearest.
        const double v = 256.0 * taylor_sin(k / 256.0);
        t[k] = static_cast<int16_t>(v + 0.5);
    }
    return t;
}

// Turns in 1/256 radian: pi · 256 is about 804.2. The full turn is kept at exactly twice the half
// and four times the quarter, so the folding in FixedSinCos meets without gaps.
constexpr int32_t kHalfTurn = 804;
constexpr int32_t kQuarterTurn = 402;
constexpr int32_t kFullTurn = 1608;
constexpr float kOutsideValue = 127.0f;

// Float to fixed point, truncating toward zero; saturates instead of overflowing, NaN gives 0.
int64_t to_fixed(float v) {
    // NaN is the one value that differs from itself; clamp would let it through, and converting it
    // to an integer is undefined.
    if (!(v == v)) return 0;
    // The bound also leaves headroom for the kernel, where a size is multiplied by a sine of up to
    // 256 before being shifted back.
    constexpr float kLimit = 1e15f;
    return static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

// Float output keeps the 16 fraction bits of the 8.8 x 8.8 sum; 8-bit output drops them.
template <int Channels, typename Out>
void crop_kernel(const uint8_t* image, int width, int height, int stride, int64_t cx, int64_t cy, int64_t w8,
                 int64_t h8, int32_t angle, Out* dst, int dw, int dh, int dst_step) {
    const auto [s, k] = FixedSinCos(angle);
    // The image-space step for one output column is the crop's width vector, turned by the angle,
    // divided by the output width. The row step below is the height vector, at right angles to it.
    const int64_t dx_col = ((w8 * k) >> 8) / dw;
    const int64_t dy_col = ((w8 * s) >> 8) / dw;
    const int64_t dx_row = -(((h8 * s) >> 8) / dh);
    const int64_t dy_row = ((h8 * k) >> 8) / dh;
    // Starts at the centre, goes back half the width and height vectors to the top-left corner,
    // then forward half a step each way to the middle of the first output pixel. The 128 converts
    // from pixel edges to pixel centres. Unrotated, a 4-pixel-wide crop centred at 2.0 and sampled
    // to 2 columns has a step of 512 and starts at 512 + 256 - 512 - 128 = 128, halfway between
    // pixels 0 and 1.
    const int64_t x_start = cx + ((h8 * s) >> 9) + (dx_col >> 1) + (dx_row >> 1) - (((w8 * k) >> 8) >> 1) - 128;
    const int64_t y_start = cy + (dy_row >> 1) + (dy_col >> 1) - ((h8 * k) >> 9) - (((w8 * s) >> 8) >> 1) - 128;
    constexpr float kScale = 1.0f / 65536.0f;
    for (int i = 0; i < dh; ++i) {
        int64_t x = x_start + i * dx_row;
        int64_t y = y_start + i * dy_row;
        // `dst_step` counts elements of Out, not bytes.
        Out* out = dst + static_cast<ptrdiff_t>(i) * dst_step;
        for (int j = 0; j < dw; ++j, x += dx_col, y += dy_col, out += Channels) {
            // The right and lower neighbours must exist too, so samples in the last column or row
            // count as outside. The fill value 127 lands near zero, at about -0.004, after
            // NormalizeSigned.
            if (x < 0 || (x >> 8) + 1 >= width || y < 0 || (y >> 8) + 1 >= height) {
                for (int c = 0; c < Channels; ++c) out[c] = static_cast<Out>(kOutsideValue);
                continue;
            }
            const int32_t fx = static_cast<int32_t>(x & 255), fy = static_cast<int32_t>(y & 255);
            const uint8_t* p00 = image + (y >> 8) * stride + (x >> 8) * Channels;
            const uint8_t* p01 = p00 + stride;
            for (int c = 0; c < Channels; ++c) {
                // The four weights add up to 65536, so the sum is at most 255 · 65536 and fits 32
                // bits.
                const int32_t v = fx * (fy * p01[Channels + c] + (256 - fy) * p00[Channels + c]) +
                                  (256 - fx) * ((256 - fy) * p00[c] + fy * p01[c]);
                if constexpr (std::is_same_v<Out, float>) {
                    out[c] = static_cast<float>(v) * kScale;
                } else {
                    out[c] = static_cast<Out>(v >> 16);
                }
            }
        }
    }
}

}  // namespace

// The initialiser is a constant expression, so the table is filled before any dynamic
// initialisation runs.
const std::array<int16_t, kSineTableSize> kSineTable = make_sine_table();

FixedSinCosValue FixedSinCos(int32_t angle) {
    // The remainder keeps the sign of `angle`; the two corrections bring it into -804 .. 803. Each
    // branch then mirrors it into the first quarter, with table indices from 0 to 402. An angle of
    // 1206, three quarter turns, becomes -402 and gives sine -256 and cosine 0.
    int32_t r = angle % kFullTurn;
    if (r >= kHalfTurn) r -= kFullTurn;
    if (r < -kHalfTurn) r += kFullTurn;
    const auto& t = kSineTable;
    if (r < -kQuarterTurn) return {-t[r + kHalfTurn], -t[-kQuarterTurn - r]};
    if (r < 0) return {-t[-r], t[r + kQuarterTurn]};
    if (r < kQuarterTurn) return {t[r], t[kQuarterTurn - r]};
    return {t[kHalfTurn - r], -t[r - kQuarterTurn]};
}

void SampleRotatedGrey(const uint8_t* image, int width, int height, int stride, int64_t cx, int64_t cy, int64_t w8,
                       int64_t h8, int32_t angle, float* dst, int dw, int dh) {
    // Passing `dw` as the step packs the rows. The angle is used as given, without the sign change
    // CropRotated applies.
    crop_kernel<1>(image, width, height, stride, cx, cy, w8, h8, angle, dst, dw, dh, dw);
}

void SampleRotatedGrey8(const uint8_t* image, int width, int height, int stride, int64_t cx, int64_t cy, int64_t w8,
                        int64_t h8, int32_t angle, uint8_t* dst, int dw, int dh) {
    crop_kernel<1>(image, width, height, stride, cx, cy, w8, h8, angle, dst, dw, dh, dw);
}

int ChannelCount(int32_t type) {
    switch (type) {
        case kImageGray8: return 1;
        case kImageColor24:
        case kImageColor24Swapped: return 3;
        case kImageColor32: return 4;
        // CropRotated relies on this 0 to refuse unknown types.
        default: return 0;
    }
}

qLumoResult SwapRedBlue(uint8_t* pixels, int width, int height) {
    // The pixels must be packed, without row padding; a negative size counts as zero.
    const size_t n = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    for (size_t i = 0; i < n; ++i) std::swap(pixels[3 * i], pixels[3 * i + 2]);
    return kSuccess;
}

qLumoResult ConvertImage(const uint8_t* src, int width, int height, int32_t srcType, uint8_t* dst, int32_t dstType) {
    const size_t n = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    const bool dst_color = dstType == kImageColor24 || dstType == kImageColor24Swapped;
    if (srcType == kImageColor24 || srcType == kImageColor24Swapped) {
        // Colour is only copied or reordered, never reduced to grey. Source and destination are
        // both packed, with no stride.
        if (!dst_color) return kUnsupportedInput;
        std::memcpy(dst, src, 3 * n);
        if (srcType != dstType) SwapRedBlue(dst, width, height);
        return kSuccess;
    }
    if (srcType != kImageGray8) return kUnsupportedInput;
    if (dstType == kImageGray8) {
        std::memcpy(dst, src, n);
        return kSuccess;
    }
    if (!dst_color) return kUnsupportedInput;
    for (size_t i = 0; i < n; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[i];
    // Three equal channels read the same in both orders; the swap keeps the two paths one rule.
    if (dstType == kImageColor24Swapped) SwapRedBlue(dst, width, height);
    return kSuccess;
}

void ResizeBilinear(float* dst, int dw, int dh, int dst_step, const uint8_t* src, int sw, int sh, int stride,
                    int channels) {
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // 8.8 source step per output pixel. Going from 4 pixels to 2 gives 512, and the first sample
    // falls at 0 + 256 - 128 = 128, between pixels 0 and 1.
    const int32_t kx = (sw * 256) / dw, ky = (sh * 256) / dh;
    // For images of one pixel in a direction the neighbour is the pixel itself.
    const int32_t max_x = std::max(sw * 256 - 257, 0), max_y = std::max(sh * 256 - 257, 0);
    // Column offsets and fractions are the same for every row, so they are worked out once.
    struct Column {
        int32_t offset0, offset1, fx;
    };
    std::vector<Column> columns(static_cast<size_t>(dw));
    for (int j = 0; j < dw; ++j) {
        // When enlarging, the first position can be negative and the last can pass the edge; the
        // clamp holds both inside. For 4 pixels the limit is 767, so x0 is at most 2 and its
        // neighbour 3.
        const int32_t sx = std::clamp(kx * j + (kx >> 1) - 128, 0, max_x);
        const int32_t x0 = sx >> 8;
        columns[j] = {x0 * channels, std::min(x0 + 1, sw - 1) * channels, sx & 255};
    }
    for (int i = 0; i < dh; ++i) {
        const int32_t sy = std::clamp(ky * i + (ky >> 1) - 128, 0, max_y);
        const int32_t y0 = sy >> 8, fy = sy & 255;
        const uint8_t* row0 = src + static_cast<ptrdiff_t>(y0) * stride;
        const uint8_t* row1 = src + static_cast<ptrdiff_t>(std::min(y0 + 1, sh - 1)) * stride;
        float* out = dst + static_cast<ptrdiff_t>(i) * dst_step;
        for (int j = 0; j < dw; ++j, out += 3) {
            const Column& col = columns[j];
            const int32_t w00 = (256 - col.fx) * (256 - fy), w10 = col.fx * (256 - fy);
            const int32_t w01 = (256 - col.fx) * fy, w11 = col.fx * fy;
            // Three values are read and written per pixel whatever `channels` is; it only sets the
            // distance between source pixels, so a fourth channel is skipped.
            for (int c = 0; c < 3; ++c) {
                const int32_t v = w00 * row0[col.offset0 + c] + w10 * row0[col.offset1 + c] +
                                  w01 * row1[col.offset0 + c] + w11 * row1[col.offset1 + c];
                // The fraction is dropped before the conversion, so the output holds whole
                // numbers, unlike the float output of crop_kernel.
                out[c] = static_cast<float>(v >> 16);
            }
        }
    }
}

qLumoResult InterleavedToPlanar(float* values, int width, int height, int channels) {
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<float> copy;
    try {
        // Reordering in place would overwrite values still to be read, hence the copy. If it
        // cannot be allocated, `values` is left unchanged.
        copy.assign(values, values + plane * static_cast<size_t>(channels));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    for (size_t p = 0; p < plane; ++p) {
        // Two pixels a0 b0 c0 a1 b1 c1 become a0 a1 b0 b1 c0 c1.
        for (int k = 0; k < channels; ++k) values[k * plane + p] = copy[p * channels + k];
    }
    return kSuccess;
}

qLumoResult NormalizeSigned(float* values, int width, int height, int channels) {
    constexpr float kTwoOver255 = 0.007843138f;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
    // Maps 0 to -1 and 255 to about 1.
    for (size_t i = 0; i < n; ++i) values[i] = values[i] * kTwoOver255 - 1.0f;
    return kSuccess;
}

qLumoResult CropRotated(const uint8_t* image, int width, int height, int stride, int32_t type, const _QLumoFaceBox& face,
                        const CropMargins& m, float* dst, int dw, int dh, int dst_step, _QLumoFaceBox& crop) {
    crop.x = face.x - face.width * m.left;
    crop.y = face.y - face.height * m.top;
    // The right edge less the new left edge. With x 100, width 200, left margin 0.4 and right
    // margin 0.3, the crop starts at 20 and is 360 - 20 = 340 wide.
    crop.width = (face.x + face.width + face.width * m.right) - crop.x;
    crop.height = (face.y + face.height + face.height * m.bottom) - crop.y;
    crop.angle = face.angle;
    crop.extra0 = face.extra0;
    crop.extra1 = face.extra1;
    // With an empty output size only the box is computed; it is also filled in when the image type
    // is refused below.
    if (dw <= 0 || dh <= 0) return kSuccess;

    const int64_t cx = to_fixed((2 * crop.x + crop.width) * 0.5f * 256.0f);
    const int64_t cy = to_fixed((2 * crop.y + crop.height) * 0.5f * 256.0f);
    const int64_t w8 = to_fixed(crop.width * 256.0f), h8 = to_fixed(crop.height * 256.0f);
    // The kernel turns the opposite way to the box angle, hence the negative factor;
    // MapPointsToImage must use the same sign. The clamp keeps the later narrowing to 32 bits from
    // changing the value.
    const int64_t angle = std::clamp<int64_t>(to_fixed(crop.angle * -256.0f), std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max());
    switch (ChannelCount(type)) {
        case 1:
            crop_kernel<1>(image, width, height, stride, cx, cy, w8, h8, static_cast<int32_t>(angle), dst, dw, dh,
                           dst_step);
            return kSuccess;
        case 3:
            crop_kernel<3>(image, width, height, stride, cx, cy, w8, h8, static_cast<int32_t>(angle), dst, dw, dh,
                           dst_step);
            return kSuccess;
        default: break;
    }
    return kUnsupportedInput;
}

qLumoResult MapPointsToImage(std::vector<_QLumoPart>& points, int cropWidth, int cropHeight, const _QLumoFaceBox& crop) {
    const float scale_x = crop.width / static_cast<float>(cropWidth);
    const float scale_y = crop.height / static_cast<float>(cropHeight);
    const float mx = (2 * crop.x + crop.width) * 0.5f, my = (2 * crop.y + crop.height) * 0.5f;
    const float c = std::cos(-crop.angle), s = std::sin(-crop.angle);
    for (_QLumoPart& p : points) {
        // Scales the point to box size and takes it relative to the box centre, the pivot of the
        // crop. The middle of the crop therefore maps to the box centre at any angle.
        const float dx = scale_x * p.x + crop.x - mx;
        const float dy = scale_y * p.y + crop.y - my;
        p.x = mx + dx * c - dy * s;
        p.y = my + dx * s + dy * c;
    }
    return kSuccess;
}

}  // namespace qLumo
