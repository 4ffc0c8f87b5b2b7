/*
 * Reads and writes single texels of a surface in memory; outside its bounds, or without data, a
 * read gives a default value and a write does nothing.
 */
#include "platform/d3d11/texel_surface.hpp"

namespace vaxo::platform::dxgi {

Float4 TexelSurface::Load(std::int64_t x, std::int64_t y) const {
    if (data_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    // With 4-byte texels and a pitch of 256, texel (3, 2) starts at byte 2 * 256 + 3 * 4 = 524.
    return DecodeTexel(format_, data_ + std::size_t(y) * rowPitch_ + std::size_t(x) * BytesPerTexel(format_));
}

void TexelSurface::Store(std::int64_t x, std::int64_t y, const Float4& value) const {
    if (data_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    EncodeTexel(format_, value, data_ + std::size_t(y) * rowPitch_ + std::size_t(x) * BytesPerTexel(format_));
}

}  // namespace vaxo::platform::dxgi
