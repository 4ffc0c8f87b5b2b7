#pragma once
// The swapchain formats offered per graphics API, and what the platform's Direct3D 11 stores
// each requested format as.
#include <cstdint>

#include "platform/d3d11/dxgi_format.hpp"

namespace vaxo::openxr {

inline constexpr std::int64_t kGlSrgb8Alpha8 = 0x8C43;
inline constexpr std::int64_t kGlRgba8 = 0x8058;
inline constexpr std::int64_t kGlSrgb8 = 0x8C41;
inline constexpr std::int64_t kGlDepthComponent16 = 0x81A5;

inline constexpr std::int64_t kOpenGLFormats[] = {kGlSrgb8Alpha8, kGlRgba8};
// B8G8R8A8_UNORM_SRGB, R8G8B8A8_UNORM_SRGB, R8G8B8A8_UNORM, B8G8R8A8_UNORM.
inline constexpr std::int64_t kD3DFormats[] = {91, 29, 28, 87};

struct StoredFormatRow {
    std::int64_t requested;  // DXGI format number
    platform::dxgi::Format stored;
};

// The R8G8B8A8 and B8G8R8A8 families (typeless, unorm, sRGB) and the float and single-channel
// formats the platform layer has; sRGB is stored as unorm because the platform layer has no
// sRGB formats. Anything else is unsupported.
inline constexpr StoredFormatRow kStoredFormats[] = {
    {2, platform::dxgi::Format::R32G32B32A32Float}, {16, platform::dxgi::Format::R32G32Float},
    {27, platform::dxgi::Format::R8G8B8A8Unorm},    {28, platform::dxgi::Format::R8G8B8A8Unorm},
    {29, platform::dxgi::Format::R8G8B8A8Unorm},    {41, platform::dxgi::Format::R32Float},
    {61, platform::dxgi::Format::R8Unorm},          {87, platform::dxgi::Format::B8G8R8A8Unorm},
    {90, platform::dxgi::Format::B8G8R8A8Unorm},    {91, platform::dxgi::Format::B8G8R8A8Unorm},
};

inline platform::dxgi::Format StoredD3DFormat(std::int64_t requested) {
    for (const StoredFormatRow& row : kStoredFormats) {
        if (row.requested == requested) return row.stored;
    }
    return platform::dxgi::Format::Unknown;
}

inline bool IsSrgbFormat(std::int64_t format) {
    return format == 91 || format == 29 || format == kGlSrgb8Alpha8 || format == kGlSrgb8;
}

}  // namespace vaxo::openxr
