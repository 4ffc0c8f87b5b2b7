#pragma once
// The GL form of each Direct3D texel format the GL-backed layers serve.
#include <epoxy/gl.h>

#include <optional>

#include "platform/d3d11/dxgi_format.hpp"

namespace vaxo::platform::d3d_gl {

struct GlFormat {
    dxgi::Format format;
    GLenum internalFormat, transferFormat, type;
};
// Null when the format has no GL form here.
std::optional<GlFormat> FindGlFormat(dxgi::Format format);

}  // namespace vaxo::platform::d3d_gl
