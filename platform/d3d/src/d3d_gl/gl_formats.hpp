#pragma once
// How each texel format is stored in a GL texture and how its bytes travel to and from it.
#include <epoxy/gl.h>

#include <optional>

#include "platform/d3d11/dxgi_format.hpp"

namespace vaxo::platform::d3d_gl {

struct GlFormat {
    GLenum internalFormat, transferFormat, type;
};

// Null when the format has no GL form. Typeless formats are stored as their typed member;
// R32_TYPELESS bound for depth is stored as depth.
std::optional<GlFormat> GlFormatOf(dxgi::Format format, bool depthStencilBound = false);

// GL packs depth above stencil, Direct3D stencil above depth: 32-bit texels swap the two parts
// on their way between the CPU and GL.
void ToGlDepthStencilOrder(std::byte* texels, std::size_t size);
void FromGlDepthStencilOrder(std::byte* texels, std::size_t size);

}  // namespace vaxo::platform::d3d_gl
