#pragma once
// The swapchain formats offered per graphics API, and what the platform's Direct3D layers store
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

// The typeless family of each format a view may name (so that the application's views pick
// unorm or sRGB), and the formats the platform layer stores as they are. Anything else, the
// 64-bit depth-stencil and 16-bit depth formats among them, is unsupported.
inline constexpr StoredFormatRow kStoredFormats[] = {
    {2, platform::dxgi::Format::R32G32B32A32Float},    {9, platform::dxgi::Format::R16G16B16A16Typeless},
    {10, platform::dxgi::Format::R16G16B16A16Typeless}, {16, platform::dxgi::Format::R32G32Float},
    {24, platform::dxgi::Format::R10G10B10A2Typeless},  {25, platform::dxgi::Format::R10G10B10A2Unorm},
    {27, platform::dxgi::Format::R8G8B8A8Typeless},     {28, platform::dxgi::Format::R8G8B8A8Typeless},
    {29, platform::dxgi::Format::R8G8B8A8Typeless},     {39, platform::dxgi::Format::R32Typeless},
    {40, platform::dxgi::Format::R32Typeless},          {41, platform::dxgi::Format::R32Float},
    {44, platform::dxgi::Format::R24G8Typeless},        {45, platform::dxgi::Format::R24G8Typeless},
    {61, platform::dxgi::Format::R8Unorm},              {87, platform::dxgi::Format::B8G8R8A8Typeless},
    {88, platform::dxgi::Format::B8G8R8X8Typeless},     {90, platform::dxgi::Format::B8G8R8A8Typeless},
    {91, platform::dxgi::Format::B8G8R8A8Typeless},     {92, platform::dxgi::Format::B8G8R8X8Typeless},
    {93, platform::dxgi::Format::B8G8R8X8Typeless},
};

inline platform::dxgi::Format StoredD3DFormat(std::int64_t requested) {
    for (const StoredFormatRow& row : kStoredFormats) {
        if (row.requested == requested) return row.stored;
    }
    return platform::dxgi::Format::Unknown;
}

// D32_FLOAT and D24_UNORM_S8_UINT, and their typeless families.
inline bool IsDepthRequest(std::int64_t requested) {
    return requested == 39 || requested == 40 || requested == 44 || requested == 45;
}

inline bool IsSrgbFormat(std::int64_t format) {
    return format == 91 || format == 29 || format == kGlSrgb8Alpha8 || format == kGlSrgb8;
}

}  // namespace vaxo::openxr
