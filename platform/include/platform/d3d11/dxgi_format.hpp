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
};

// 0 for Unknown.
std::uint32_t BytesPerTexel(Format format);
const char* FormatName(Format format);
// True when a view of `viewFormat` may be made of a resource of `resourceFormat`: the same
// format, or a typed member of a typeless resource format's family.
bool ViewFormatFits(Format viewFormat, Format resourceFormat);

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
Float4 DecodeTexel(Format format, const std::byte* texel);
void EncodeTexel(Format format, const Float4& value, std::byte* texel);

}  // namespace vaxo::platform::dxgi
