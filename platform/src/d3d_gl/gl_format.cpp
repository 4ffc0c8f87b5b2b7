#include "gl_format.hpp"

namespace vaxo::platform::d3d_gl {
namespace {

// Bytes move in Direct3D's channel order; GL keeps BGRA texels as RGBA so shaders read .r as red.
// Typeless storage takes the layout its typed views share.
constexpr GlFormat kGlFormats[] = {
    {dxgi::Format::R32G32B32A32Float, GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {dxgi::Format::R32G32Float, GL_RG32F, GL_RG, GL_FLOAT},
    {dxgi::Format::R8G8B8A8Unorm, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {dxgi::Format::B8G8R8A8Unorm, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {dxgi::Format::R32Float, GL_R32F, GL_RED, GL_FLOAT},
    {dxgi::Format::R8Unorm, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {dxgi::Format::R8G8B8A8Typeless, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {dxgi::Format::B8G8R8A8Typeless, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
};

}  // namespace

std::optional<GlFormat> FindGlFormat(dxgi::Format format) {
    for (const auto& f : kGlFormats)
        if (f.format == format) return f;
    return std::nullopt;
}

}  // namespace vaxo::platform::d3d_gl
