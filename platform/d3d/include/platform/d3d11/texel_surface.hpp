#pragma once
// A 2D texel array of one format on a resource's CPU copy: what reading back and filling
// texels by hand goes through.
#include <cstddef>
#include <cstdint>

#include "platform/d3d11/dxgi_format.hpp"

namespace vaxo::platform::dxgi {

class TexelSurface {
public:
    TexelSurface() = default;
    TexelSurface(std::byte* data, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch, Format format)
        : data_(data), width_(width), height_(height), rowPitch_(rowPitch), format_(format) {}

    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    dxgi::Format Format() const { return format_; }
    // Out-of-range coordinates read 0 and drop writes, as on the real pipeline.
    Float4 Load(std::int64_t x, std::int64_t y) const;
    void Store(std::int64_t x, std::int64_t y, const Float4& value) const;

private:
    std::byte* data_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0, rowPitch_ = 0;
    dxgi::Format format_ = dxgi::Format::Unknown;
};

}  // namespace vaxo::platform::dxgi
