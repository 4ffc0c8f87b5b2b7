/*
 * Finds the GL storage and transfer formats of a Direct3D texel format by resolving typeless
 * formats to a typed one and scanning a single table. Beside the lookup, two in-place conversions
 * reorder packed depth-stencil words; they undo each other, since rotating by 8 and then by 24
 * bits is a full turn of 32.
 */
#include "gl_formats.hpp"

#include <cstring>

namespace vaxo::platform::d3d_gl {
namespace {

using dxgi::Format;

struct GlFormatRow {
    Format format;
    GlFormat gl;
};
// Bytes move in Direct3D's channel order; GL stores BGRA texels as RGBA so shaders read .r as red.
constexpr GlFormatRow kGlFormats[] = {
    {Format::R32G32B32A32Float, {GL_RGBA32F, GL_RGBA, GL_FLOAT}},
    {Format::R32G32Float, {GL_RG32F, GL_RG, GL_FLOAT}},
    {Format::R8G8B8A8Unorm, {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}},
    {Format::B8G8R8A8Unorm, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}},
    {Format::R32Float, {GL_R32F, GL_RED, GL_FLOAT}},
    {Format::R8Unorm, {GL_R8, GL_RED, GL_UNSIGNED_BYTE}},
    {Format::R8G8B8A8UnormSrgb, {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE}},
    {Format::B8G8R8A8UnormSrgb, {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE}},
    {Format::R16G16B16A16Float, {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}},
    {Format::R10G10B10A2Unorm, {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV}},
    // The X byte is not stored; it reads back as 0xFF.
    {Format::B8G8R8X8Unorm, {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE}},
    {Format::B8G8R8X8UnormSrgb, {GL_SRGB8, GL_BGRA, GL_UNSIGNED_BYTE}},
    {Format::D24UnormS8Uint, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8}},
    {Format::D32Float, {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT}},
};

// Rotates each 32-bit word left in place. memcpy avoids assuming that the bytes are aligned, and a
// tail shorter than 4 bytes stays as it was. bits must lie in 1 to 31, because a shift by 32 is
// undefined.
void RotateEach(std::byte* texels, std::size_t size, int bits) {
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t v;
        std::memcpy(&v, texels + i, 4);
        v = (v << bits) | (v >> (32 - bits));
        std::memcpy(texels + i, &v, 4);
    }
}

}  // namespace

std::optional<GlFormat> GlFormatOf(Format format, bool depthStencilBound) {
    // The binding matters for R32Typeless alone; with any other format depthStencilBound has no
    // effect.
    const Format typed = format == Format::R32Typeless && depthStencilBound ? Format::D32Float
                                                                           : dxgi::TypedFormat(format);
    for (const auto& row : kGlFormats)
        if (row.format == typed) return row.gl;
    return std::nullopt;
}

// Example: stencil 0x80 above depth 0x123456 is 0x80123456, and 8 bits to the left make it
// 0x12345680, the layout of GL_UNSIGNED_INT_24_8.
void ToGlDepthStencilOrder(std::byte* texels, std::size_t size) { RotateEach(texels, size, 8); }
void FromGlDepthStencilOrder(std::byte* texels, std::size_t size) { RotateEach(texels, size, 24); }

}  // namespace vaxo::platform::d3d_gl
