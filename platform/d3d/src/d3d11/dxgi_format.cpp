/*
 * Describes the texel formats in one constant table and converts single texels between their
 * packed bytes and four floats in red, green, blue, alpha order. The small queries read a row of
 * that table, and DecodeTexel and EncodeTexel let the row choose the bit layout, the red-blue swap
 * and the sRGB curve. Colours are linear on the float side, so sRGB formats are converted on the
 * way in and out. The order of the rows matters, because typeless formats resolve to the first row
 * that names them as family. Nothing here changes shared state.
 */
#include "platform/d3d11/dxgi_format.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vaxo::platform::dxgi {
namespace {

// How the channels of one texel are laid out in its bytes.
enum class Encoding { None, Unorm8, Float32, Float16, Unorm10x3A2, Depth24Stencil8 };

// One row of the table. The channel count can be lower than the bytes suggest: B8G8R8X8 has 4
// bytes but 3 channels, so its last byte is neither read nor written and alpha decodes as 1.
struct FormatInfo {
    Format format;
    const char* name;
    std::uint32_t bytes;
    std::uint32_t channels;
    Encoding encoding;
    bool swapRedBlue;
    bool srgb;
    Format family;  // the typeless format whose views this format may be, or Unknown
};

using enum Encoding;
// A typeless format's first row below is what it reads as when no view names a format.
constexpr FormatInfo kFormats[] = {
    {Format::Unknown, "UNKNOWN", 0, 0, None, false, false, Format::Unknown},
    {Format::R32G32B32A32Float, "R32G32B32A32_FLOAT", 16, 4, Float32, false, false, Format::Unknown},
    {Format::R32G32Float, "R32G32_FLOAT", 8, 2, Float32, false, false, Format::Unknown},
    {Format::R8G8B8A8Unorm, "R8G8B8A8_UNORM", 4, 4, Unorm8, false, false, Format::R8G8B8A8Typeless},
    {Format::B8G8R8A8Unorm, "B8G8R8A8_UNORM", 4, 4, Unorm8, true, false, Format::B8G8R8A8Typeless},
    {Format::R32Float, "R32_FLOAT", 4, 1, Float32, false, false, Format::R32Typeless},
    {Format::R8Unorm, "R8_UNORM", 1, 1, Unorm8, false, false, Format::Unknown},
    {Format::R8G8B8A8Typeless, "R8G8B8A8_TYPELESS", 4, 4, Unorm8, false, false, Format::Unknown},
    {Format::B8G8R8A8Typeless, "B8G8R8A8_TYPELESS", 4, 4, Unorm8, true, false, Format::Unknown},
    {Format::R8G8B8A8UnormSrgb, "R8G8B8A8_UNORM_SRGB", 4, 4, Unorm8, false, true, Format::R8G8B8A8Typeless},
    {Format::B8G8R8A8UnormSrgb, "B8G8R8A8_UNORM_SRGB", 4, 4, Unorm8, true, true, Format::B8G8R8A8Typeless},
    {Format::R16G16B16A16Float, "R16G16B16A16_FLOAT", 8, 4, Float16, false, false, Format::R16G16B16A16Typeless},
    {Format::R16G16B16A16Typeless, "R16G16B16A16_TYPELESS", 8, 4, Float16, false, false, Format::Unknown},
    {Format::R10G10B10A2Unorm, "R10G10B10A2_UNORM", 4, 4, Unorm10x3A2, false, false, Format::R10G10B10A2Typeless},
    {Format::R10G10B10A2Typeless, "R10G10B10A2_TYPELESS", 4, 4, Unorm10x3A2, false, false, Format::Unknown},
    {Format::B8G8R8X8Unorm, "B8G8R8X8_UNORM", 4, 3, Unorm8, true, false, Format::B8G8R8X8Typeless},
    {Format::B8G8R8X8UnormSrgb, "B8G8R8X8_UNORM_SRGB", 4, 3, Unorm8, true, true, Format::B8G8R8X8Typeless},
    {Format::B8G8R8X8Typeless, "B8G8R8X8_TYPELESS", 4, 3, Unorm8, true, false, Format::Unknown},
    {Format::D24UnormS8Uint, "D24_UNORM_S8_UINT", 4, 2, Depth24Stencil8, false, false, Format::R24G8Typeless},
    {Format::R24G8Typeless, "R24G8_TYPELESS", 4, 2, Depth24Stencil8, false, false, Format::Unknown},
    {Format::D32Float, "D32_FLOAT", 4, 1, Float32, false, false, Format::R32Typeless},
    {Format::R32Typeless, "R32_TYPELESS", 4, 1, Float32, false, false, Format::Unknown},
};

// A format without a row gets the UNKNOWN row, with 0 bytes and no channels, so callers need no
// null check. The reference points into the constant table and stays valid.
const FormatInfo& Info(Format format) {
    for (const auto& info : kFormats) {
        if (info.format == format) return info;
    }
    return kFormats[0];
}

// Clamps to 0..1 and rounds to the nearest step: 0.5 with max 255 is 127.5 and gives 128.
std::uint32_t ToUnorm(float v, std::uint32_t max) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0 and does not
    // reach lround.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return max;
    return static_cast<std::uint32_t>(std::lround(v * float(max)));
}

float SrgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// A normal half is (1024 + mantissa) * 2^(exponent - 25), where 25 is the bias of 15 plus the 10
// mantissa bits. For 0x3c00 the exponent is 15 and the mantissa 0, giving 1024 * 2^-10 = 1.
// Exponent 0 has no implicit leading bit and covers zero and the subnormals.
float HalfToFloat(std::uint16_t h) {
    const std::uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
    float magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa ? std::nanf("") : INFINITY;
    else
        magnitude = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -magnitude : magnitude;
}

std::uint16_t FloatToHalf(float f) {
    const std::uint16_t sign = std::signbit(f) ? 0x8000 : 0;
    const float a = std::fabs(f);
    if (std::isnan(f)) return 0x7e00;
    // 65520 lies halfway between the largest half, 65504, and 65536, so from here on rounding
    // gives infinity. Smaller values cannot carry into exponent 31 below.
    if (a >= 65520.0f) return sign | 0x7c00;
    // Subnormals count in units of 2^-24. If rounding reaches 1024, the bits are 0x400, which is
    // the smallest normal half, so no carry needs handling.
    if (a < std::ldexp(1.0f, -14)) return sign | std::uint16_t(std::lround(a * std::ldexp(1.0f, 24)));
    int exponent = 0;
    const float fraction = std::frexp(a, &exponent);  // a = fraction * 2^exponent, fraction in [0.5, 1)
    auto bits = static_cast<std::uint32_t>(std::lround(fraction * 2048.0f)) - 1024;  // 10 mantissa bits, rounded
    // The bias is 15, less one because frexp's fraction starts at 0.5 instead of 1. For 1.0, frexp
    // gives 0.5 and exponent 1, so biased is 15, bits is 0 and the result 0x3c00.
    std::uint32_t biased = std::uint32_t(exponent + 14);
    // Rounding can fill the mantissa: 1.9999 gives 2048 - 1024 = 1024, which has to move into the
    // exponent to become 2.0.
    if (bits == 1024) {
        bits = 0;
        ++biased;
    }
    return std::uint16_t(sign | (biased << 10) | bits);
}

// memcpy allows a texel at any alignment, which a cast to a 32-bit pointer would not.
std::uint32_t Load32(const std::byte* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(std::byte* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

float LinearToSrgb(float c) {
    if (!(c > 0.0f)) return 0.0f;
    if (c >= 1.0f) return 1.0f;
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

std::uint32_t BytesPerTexel(Format format) { return Info(format).bytes; }
const char* FormatName(Format format) { return Info(format).name; }
bool IsSrgb(Format format) { return Info(format).srgb; }
// Typeless formats are not depth here, so a caller holding one resolves it with TypedFormat first.
bool IsDepth(Format format) { return format == Format::D24UnormS8Uint || format == Format::D32Float; }

// An sRGB view fits an R8G8B8A8_TYPELESS resource but not an R8G8B8A8_UNORM one. The test for
// Unknown is needed because formats without a family store Unknown there and would otherwise
// match.
bool ViewFormatFits(Format viewFormat, Format resourceFormat) {
    return viewFormat == resourceFormat ||
           (resourceFormat != Format::Unknown && Info(viewFormat).family == resourceFormat);
}

// Takes the first row of the family, so R32_TYPELESS becomes R32_FLOAT and not D32_FLOAT, which
// comes later. Typed formats are no row's family and come back unchanged.
Format TypedFormat(Format format) {
    for (const auto& info : kFormats)
        if (info.family == format && format != Format::Unknown) return info.format;
    return format;
}

Float4 DecodeTexel(Format format, const std::byte* texel) {
    const FormatInfo& info = Info(format);
    // Channels the format lacks keep these defaults, so an R8 texel decodes to (r, 0, 0, 1).
    float c[4] = {0, 0, 0, 1};
    if (info.encoding == Depth24Stencil8) {
        const std::uint32_t v = Load32(texel);
        // Depth is the low 24 bits scaled to 0..1; stencil is the top byte as a plain number.
        // 0x80ffffff gives depth 1 and stencil 128.
        return {float(v & 0xffffff) / float(0xffffff), float(v >> 24), 0, 1};
    }
    for (std::uint32_t i = 0; i < info.channels; ++i) {
        switch (info.encoding) {
            case Unorm8: c[i] = float(std::to_integer<std::uint8_t>(texel[i])) / 255.0f; break;
            case Float32: std::memcpy(&c[i], texel + 4 * i, 4); break;
            case Float16: {
                std::uint16_t h;
                std::memcpy(&h, texel + 2 * i, 2);
                c[i] = HalfToFloat(h);
                break;
            }
            case Unorm10x3A2: {
                const std::uint32_t v = Load32(texel);
                c[i] = i < 3 ? float((v >> (10 * i)) & 0x3ff) / 1023.0f : float(v >> 30) / 3.0f;
                break;
            }
            case None:
            case Depth24Stencil8: break;
        }
    }
    if (info.swapRedBlue) std::swap(c[0], c[2]);
    if (info.srgb)
        for (int i = 0; i < 3; ++i) c[i] = SrgbToLinear(c[i]);
    return {c[0], c[1], c[2], c[3]};
}

// Undoes DecodeTexel's steps, applying the sRGB curve before the value is rounded to the format's
// few bits.
void EncodeTexel(Format format, const Float4& value, std::byte* texel) {
    const FormatInfo& info = Info(format);
    float c[4] = {value.x, value.y, value.z, value.w};
    if (info.encoding == Depth24Stencil8) {
        // Stencil is clamped to a byte and its fraction cut off, so 3.7 is stored as 3.
        Store32(texel, ToUnorm(c[0], 0xffffff) | (std::uint32_t(std::clamp(c[1], 0.0f, 255.0f)) << 24));
        return;
    }
    if (info.srgb)
        for (int i = 0; i < 3; ++i) c[i] = LinearToSrgb(c[i]);
    if (info.swapRedBlue) std::swap(c[0], c[2]);
    // The 10-bit channels cross byte borders, so all four are gathered here and stored once after
    // the loop.
    std::uint32_t packed = 0;
    for (std::uint32_t i = 0; i < info.channels; ++i) {
        switch (info.encoding) {
            case Unorm8: texel[i] = std::byte(ToUnorm(c[i], 255)); break;
            case Float32: std::memcpy(texel + 4 * i, &c[i], 4); break;
            case Float16: {
                const std::uint16_t h = FloatToHalf(c[i]);
                std::memcpy(texel + 2 * i, &h, 2);
                break;
            }
            case Unorm10x3A2: packed |= i < 3 ? ToUnorm(c[i], 0x3ff) << (10 * i) : ToUnorm(c[i], 3) << 30; break;
            case None:
            case Depth24Stencil8: break;
        }
    }
    if (info.encoding == Unorm10x3A2) Store32(texel, packed);
}

}  // namespace vaxo::platform::dxgi
