/*
 * Gathers what a renderer needs into plain structs that copy freely, so a renderer can keep its
 * own copy after the call returns. Weaving constants live in blocks of four-byte words addressed
 * by index, while the quad renderers get named fields instead. Textures, devices and queues are
 * carried as raw pointers or OpenGL names, which hold no reference, so whoever fills a record
 * keeps those objects alive. The static_asserts pin sizes and offsets, so a changed field breaks
 * the build instead of silently moving the data behind it.
 */
#pragma once
// Records passed between the compositors and their renderers, by value.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "compositor/geometry.hpp"
#include "compositor/xgl_builders.hpp"

namespace vaxo::platform::d3d11 {
// Forward declarations are enough because the records hold only pointers to these types, which
// keeps platform headers out of every includer.
class Device;
class Texture2D;
}  // namespace vaxo::platform::d3d11
namespace vaxo::platform::d3d12 {
class CommandQueue;
class Resource;
}  // namespace vaxo::platform::d3d12

namespace vaxo::zorq::xr_compositor_if {

using geometry::Vector3;
using geometry::Vector4;

// Nine four-byte fields without padding, 36 bytes; adding or widening one trips the assertion
// below.
struct CrosstalkCorrectionParam {
    std::int32_t mode = 1;
    float param0 = 1.0f;
    float param1 = 0.994f;
    float param2 = -1.0f;
    float param3 = 2.0f;
    std::int32_t param4 = 1;
    std::int32_t param5 = 0;
    std::int32_t param6 = 0;
    std::int32_t param7 = 0;
};
static_assert(sizeof(CrosstalkCorrectionParam) == 36);

// A 3 x 3 matrix as three rows of four floats, the fourth of each row 0.
using Homography = std::array<Vector4, 3>;
inline constexpr Homography kIdentityHomography{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// Both matrices default to identity, so a record with only enabled set still leaves coordinates
// unchanged.
struct HomographyParam {
    Homography eye1 = kIdentityHomography;
    Homography eye2 = kIdentityHomography;
    std::uint8_t enabled = 0;
};

// A block of N four-byte shader constants, floats unless the layout says int32.
template <std::size_t N>
struct ShaderConstantBlock {
    // Zero bits read as 0.0f and as integer 0, so an unset word is zero under either view.
    std::array<std::uint32_t, N> words{};

    // The accessors reinterpret bits and never convert: after SetFloat(i, 1.0f), GetInt(i) gives
    // 1065353216, not 1. Writer and reader must therefore agree on each word's type. An index of N
    // or more throws std::out_of_range.
    float GetFloat(std::size_t i) const { return std::bit_cast<float>(words.at(i)); }
    std::int32_t GetInt(std::size_t i) const { return std::bit_cast<std::int32_t>(words.at(i)); }
    void SetFloat(std::size_t i, float v) { words.at(i) = std::bit_cast<std::uint32_t>(v); }
    void SetInt(std::size_t i, std::int32_t v) { words.at(i) = std::bit_cast<std::uint32_t>(v); }
    // Fills twelve consecutive words, row by row; with first = 8, row 1's z lands in word 8 + 4 +
    // 2 = 14. first + 11 must stay below N, otherwise at() throws after the earlier words have
    // already been overwritten.
    void SetRows(std::size_t first, const Homography& rows) {
        for (std::size_t r = 0; r < 3; ++r) {
            SetFloat(first + 4 * r + 0, rows[r].x);
            SetFloat(first + 4 * r + 1, rows[r].y);
            SetFloat(first + 4 * r + 2, rows[r].z);
            SetFloat(first + 4 * r + 3, rows[r].w);
        }
    }
    // Compares stored bits rather than float values, so 0.0f and -0.0f count as different while
    // identical NaN patterns count as equal.
    friend bool operator==(const ShaderConstantBlock&, const ShaderConstantBlock&) = default;
};

// The light-field weaving constants (56 entries).
struct XglShaderConstants : ShaderConstantBlock<56> {
    static constexpr std::size_t kViewerPosition = 0;
    // Indices count words, not bytes: 52 is byte 208, and the four values end exactly at the
    // block's last word, 55.
    static constexpr std::size_t kColorSpace = 52;  // first value, second value, gamma, zero
    XglShaderConstants();
};
static_assert(sizeof(XglShaderConstants) == 224);

// The Wren weaving constants (100 entries).
struct WrenXglShaderConstants : ShaderConstantBlock<100> {
    static constexpr std::size_t kViewerPosition = 0;
    // Differs from the light-field block's 52, so code templated on the constants type has to take
    // the index from that type.
    static constexpr std::size_t kColorSpace = 56;
    WrenXglShaderConstants();
};
static_assert(sizeof(WrenXglShaderConstants) == 400);

// The box of the tilted panel, in metres.
struct DeviceBodyBounds {
    // Entry 0 is the size, entry 1 the centre and entries 2 to 9 the eight corners. corner(i) adds
    // 2 without a range check, so i must be 0 to 7; corner(6) is points[8].
    std::array<Vector3, 10> points{};
    const Vector3& size() const { return points[0]; }
    const Vector3& centre() const { return points[1]; }
    const Vector3& corner(int i) const { return points[2 + i]; }
};

// Takes 8 + 2 * 48 + 12 = 116 bytes. The matrices start as all zeros, not identity, so they need
// filling before they can map anything.
struct ConstantBufferParam {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::array<std::array<float, 4>, 3> matrix1{};
    std::array<std::array<float, 4>, 3> matrix2{};
    std::int32_t colorManagement = 0;
    std::int32_t colorSpace = 0;
    float gamma = 0.0f;
};
static_assert(sizeof(ConstantBufferParam) == 116);

struct DevicelessDrawFlags {
    std::uint8_t twoTextureInput = 0;
    std::uint8_t reservedFlag = 0;
};

// The four one-byte flags fill bytes 0 to 3 exactly, so the first matrix starts at 4 and the
// second at 4 + 48 = 52 with no padding. Unlike HomographyParam, the matrices default to zero and
// must be supplied whenever homographyEnabled is set.
struct GarnetDrawParam {
    std::uint8_t homographyEnabled = 0;
    std::uint8_t letterBoxEnabled = 0;
    std::uint8_t twoTextureInput = 0;
    std::uint8_t blend = 0;
    std::array<std::array<float, 4>, 3> leftHomography{};
    std::array<std::array<float, 4>, 3> rightHomography{};
};
static_assert(sizeof(GarnetDrawParam) == 100);
static_assert(offsetof(GarnetDrawParam, leftHomography) == 4);
static_assert(offsetof(GarnetDrawParam, rightHomography) == 52);

struct D3d11OuterTextures {
    platform::d3d11::Device* device = nullptr;
    platform::d3d11::Texture2D* texture = nullptr;
    platform::d3d11::Texture2D* leftTexture = nullptr;
    platform::d3d11::Texture2D* rightTexture = nullptr;
    platform::d3d11::Texture2D* renderTarget = nullptr;
    std::uint8_t submitOption = 0;
};

// The asserted offsets assume eight-byte pointers: textureParam at 8 is followed by four padding
// bytes before renderTarget at 16, and targetHeight at 32 by four more before commandQueue at 40.
// A 32-bit build fails these assertions.
struct D3d12OuterTextures {
    platform::d3d12::Resource* texture = nullptr;
    std::int32_t textureParam = 0;
    platform::d3d12::Resource* renderTarget = nullptr;
    std::int32_t renderTargetParam = 0;
    std::uint32_t targetWidth = 0;
    std::uint32_t targetHeight = 0;
    platform::d3d12::CommandQueue* commandQueue = nullptr;
    std::uint32_t nodeMask = 0;
    std::uint8_t submitOption = 0;
};
static_assert(sizeof(D3d12OuterTextures) == 56);
static_assert(offsetof(D3d12OuterTextures, renderTarget) == 16);
static_assert(offsetof(D3d12OuterTextures, targetWidth) == 28);
static_assert(offsetof(D3d12OuterTextures, commandQueue) == 40);
static_assert(offsetof(D3d12OuterTextures, submitOption) == 52);

// Holds OpenGL object names, which mean something only in the context that made them or one
// sharing its objects; 0 names no created texture.
struct OpenglOuterTextures {
    std::uint32_t texture = 0;
    std::uint32_t leftTexture = 0;
    std::uint32_t rightTexture = 0;
    std::uint32_t renderTarget = 0;
    std::uint8_t submitOption = 0;
};

struct OpenglTexturePair {
    std::uint32_t texture = 0;
    std::uint32_t renderTarget = 0;
};

// What a weaving renderer is built from: the draw settings and a copy of the constants.
template <class Constants>
struct BasicXglRendererParameters {
    xgl::XglDrawSettings drawSettings;
    // A snapshot taken at creation; later changes to the compositor's block reach the renderer
    // through SetXgl.
    Constants constants;
};
using XglRendererParameters = BasicXglRendererParameters<XglShaderConstants>;
using WrenXglRendererParameters = BasicXglRendererParameters<WrenXglShaderConstants>;

struct D3d11RendererInput {
    platform::d3d11::Device* device = nullptr;
    platform::d3d11::Texture2D* texture = nullptr;
    platform::d3d11::Texture2D* leftTexture = nullptr;
    platform::d3d11::Texture2D* rightTexture = nullptr;
    platform::d3d11::Texture2D* renderTarget = nullptr;
    std::uint8_t submitOption = 0;
    std::uint8_t multiPass = 0;
    std::uint8_t blend = 0;
};

struct OpenglRendererInput {
    std::uint32_t texture = 0;
    std::uint32_t leftTexture = 0;
    std::uint32_t rightTexture = 0;
    std::uint32_t renderTarget = 0;
    std::uint8_t option = 0;
    std::uint8_t multiPass = 0;
};

// Carries its draw settings itself, because the Direct3D 12 factory receives no separate parameter
// record. It holds no weaving constants, so those arrive through SetXgl. Width and height are
// signed here but unsigned in D3d12OuterTextures.
struct D3d12RendererInput {
    platform::d3d12::Resource* texture = nullptr;
    std::int32_t textureParam = 0;
    platform::d3d12::Resource* leftTexture = nullptr;
    std::int32_t leftTextureParam = 0;
    platform::d3d12::Resource* rightTexture = nullptr;
    std::int32_t rightTextureParam = 0;
    platform::d3d12::Resource* renderTarget = nullptr;
    std::int32_t renderTargetParam = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    platform::d3d12::CommandQueue* commandQueue = nullptr;
    std::uint32_t nodeMask = 0;
    std::uint8_t submitOption = 0;
    xgl::XglDrawSettings drawSettings;
    std::uint8_t multiPass = 0;
    std::uint8_t clientKind = 0;
};

}  // namespace vaxo::zorq::xr_compositor_if
