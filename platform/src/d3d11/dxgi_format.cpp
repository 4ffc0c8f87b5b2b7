/*
 * Describes the supported texel formats and converts single texels between their stored bytes and
 * four floats. One table drives everything: size and name queries, the test whether a view may
 * reinterpret a resource, and both conversions look their format up there. Decoding and encoding
 * mirror each other, so a change to the channel order or channel type has to be made in both.
 */
#include "platform/d3d11/dxgi_format.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vaxo::platform::dxgi {
namespace {

struct FormatInfo {
    Format format;
    const char* name;
    std::uint32_t bytes;
    std::uint32_t channels;
    bool unorm8;
    bool swapRedBlue;
    Format family;  // the typeless format whose views this format may be, or Unknown
};

constexpr FormatInfo kFormats[] = {
    {Format::Unknown, "UNKNOWN", 0, 0, false, false, Format::Unknown},
    {Format::R32G32B32A32Float, "R32G32B32A32_FLOAT", 16, 4, false, false, Format::Unknown},
    {Format::R32G32Float, "R32G32_FLOAT", 8, 2, false, false, Format::Unknown},
    {Format::R8G8B8A8Unorm, "R8G8B8A8_UNORM", 4, 4, true, false, Format::R8G8B8A8Typeless},
    {Format::B8G8R8A8Unorm, "B8G8R8A8_UNORM", 4, 4, true, true, Format::B8G8R8A8Typeless},
    {Format::R32Float, "R32_FLOAT", 4, 1, false, false, Format::Unknown},
    {Format::R8Unorm, "R8_UNORM", 1, 1, true, false, Format::Unknown},
    // Typeless texels are read as their unorm family member when no view names a format.
    {Format::R8G8B8A8Typeless, "R8G8B8A8_TYPELESS", 4, 4, true, false, Format::Unknown},
    {Format::B8G8R8A8Typeless, "B8G8R8A8_TYPELESS", 4, 4, true, true, Format::Unknown},
};

const FormatInfo& Info(Format format) {
    for (const auto& info : kFormats) {
        if (info.format == format) return info;
    }
    // Formats that are not listed behave like Unknown, with 0 bytes and no channels. This requires
    // the Unknown entry to stay first in the table.
    return kFormats[0];
}

std::uint8_t ToUnorm8(float v) {
    // Written as a negated comparison so that NaN also becomes 0. In range, the value is rounded
    // to the nearest step: 0.5 gives 127.5 and is stored as 128.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

}  // namespace

std::uint32_t BytesPerTexel(Format format) { return Info(format).bytes; }
const char* FormatName(Format format) { return Info(format).name; }

bool ViewFormatFits(Format viewFormat, Format resourceFormat) {
    return viewFormat == resourceFormat ||
           (resourceFormat != Format::Unknown && Info(viewFormat).family == resourceFormat);
}

Float4 DecodeTexel(Format format, const std::byte* texel) {
    const FormatInfo& info = Info(format);
    // Channels the format lacks keep these defaults, so R8_UNORM decodes to (r, 0, 0, 1).
    float c[4] = {0, 0, 0, 1};
    for (std::uint32_t i = 0; i < info.channels; ++i) {
        if (info.unorm8) {
            c[i] = static_cast<float>(std::to_integer<std::uint8_t>(texel[i])) / 255.0f;
        } else {
            std::memcpy(&c[i], texel + 4 * i, 4);
        }
    }
    // BGRA texels store blue in byte 0, so after the loop c[0] holds blue and must trade places
    // with red.
    if (info.swapRedBlue) std::swap(c[0], c[2]);
    return {c[0], c[1], c[2], c[3]};
}

void EncodeTexel(Format format, const Float4& value, std::byte* texel) {
    const FormatInfo& info = Info(format);
    float c[4] = {value.x, value.y, value.z, value.w};
    // Swapped before writing, so blue lands in byte 0. Components beyond the format's channel
    // count are dropped.
    if (info.swapRedBlue) std::swap(c[0], c[2]);
    for (std::uint32_t i = 0; i < info.channels; ++i) {
        if (info.unorm8) {
            texel[i] = std::byte{ToUnorm8(c[i])};
        } else {
            std::memcpy(texel + 4 * i, &c[i], 4);
        }
    }
}

}  // namespace vaxo::platform::dxgi
