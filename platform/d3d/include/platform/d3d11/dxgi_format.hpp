#pragma once
// Texel formats, result codes and texel encoding shared by the software Direct3D layers.
#include <cstddef>
#include <cstdint>

namespace vaxo::platform::dxgi {

enum class Format : std::uint32_t {
    Unknown = 0,
    R32G32B32A32Float,
    R32G32Float,
    R8G8B8A8Unorm,
    B8G8R8A8Unorm,
    R32Float,
    R8Unorm,
    // Typeless storage: views of these textures name a typed format of the same layout.
    R8G8B8A8Typeless,
    B8G8R8A8Typeless,
    R8G8B8A8UnormSrgb,
    B8G8R8A8UnormSrgb,
    R16G16B16A16Float,
    R16G16B16A16Typeless,
    R10G10B10A2Unorm,
    R10G10B10A2Typeless,
    B8G8R8X8Unorm,
    B8G8R8X8UnormSrgb,
    B8G8R8X8Typeless,
    // Depth: D24 keeps depth in the low 24 bits and stencil in the high byte of each texel.
    D24UnormS8Uint,
    R24G8Typeless,
    D32Float,
    R32Typeless,
};

// 0 for Unknown.
std::uint32_t BytesPerTexel(Format format);
const char* FormatName(Format format);
// True when a view of `viewFormat` may be made of a resource of `resourceFormat`: the same
// format, or a typed member of a typeless resource format's family.
bool ViewFormatFits(Format viewFormat, Format resourceFormat);
// The typed format a typeless one is read as when no view names one (its unorm or float
// member); a typed format is returned unchanged.
Format TypedFormat(Format format);
bool IsSrgb(Format format);
bool IsDepth(Format format);
// The sRGB encoding of a linear value, clamped to 0..1.
float LinearToSrgb(float linear);

// Signed 32-bit result codes: negative is failure.
using HResult = std::int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057u);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
inline constexpr bool Failed(HResult hr) { return hr < 0; }

struct Float4 {
    float x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(const Float4&, const Float4&) = default;
};

// Missing channels read as 0 (alpha as 1); unorm values are clamped and rounded on store.
// sRGB formats decode to linear values and encode from them; depth-stencil texels read as
// (depth, stencil, 0, 1).
Float4 DecodeTexel(Format format, const std::byte* texel);
void EncodeTexel(Format format, const Float4& value, std::byte* texel);

}  // namespace vaxo::platform::dxgi
