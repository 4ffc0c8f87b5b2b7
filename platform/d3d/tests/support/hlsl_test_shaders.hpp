#pragma once
// HLSL programs and images the GL-backed Direct3D layers' tests draw with.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/d3d11/d3d_compiler.hpp"

namespace vaxo::platform::test {

// The quad every pass draws: a full-viewport triangle list, texture v running down from the top.
inline constexpr std::string_view kQuadVertexShader = R"(
struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VsOut main(float2 pos : POSITION) {
    VsOut o;
    o.pos = float4(pos, 0, 1);
    o.uv = float2((1 + pos.x) * 0.5, 1 - (1 + pos.y) * 0.5);
    return o;
}
)";
inline constexpr float kQuad[12] = {1, -1, -1, -1, -1, 1, -1, 1, 1, 1, 1, -1};
inline constexpr std::string_view kSamplingPixelShader = R"(
Texture2D image : register(t0);
SamplerState pointSampler : register(s0);
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return image.Sample(pointSampler, uv); }
)";
// Each thread group writes (group x, group y, group z, 1) to its own texel, so a group that does
// not run leaves a zero.
inline constexpr std::string_view kGroupComputeShader = R"(
RWTexture2D<float4> result : register(u0);
[numthreads(1, 1, 1)]
void main(uint3 group : SV_GroupID) { result[group.xy] = float4(group, 1); }
)";
// Pixel x shows the four bytes of the bits in the second word of row x of b0, which holds
// kConstantBitPatterns: an integer stored in a float row, a NaN payload, negative zero, infinity.
inline constexpr std::string_view kConstantBitsPixelShader = R"(
cbuffer Rows : register(b0) { float4 rows[4]; };
float4 main(float4 pos : SV_Position) : SV_Target {
    const uint bits = asuint(rows[int(pos.x)].y);
    return float4(bits & 255, (bits >> 8) & 255, (bits >> 16) & 255, bits >> 24) / 255.0;
}
)";
inline constexpr std::array<std::uint32_t, 4> kConstantBitPatterns = {0x00000001u, 0x7fc00001u, 0x80000000u,
                                                                      0x7f800000u};
inline std::array<std::uint32_t, 16> ConstantBitRows() {
    std::array<std::uint32_t, 16> rows{};
    for (std::size_t i = 0; i < kConstantBitPatterns.size(); ++i) rows[4 * i + 1] = kConstantBitPatterns[i];
    return rows;
}
inline constexpr std::string_view kPositionPixelShader = R"(
float4 main(float4 pos : SV_Position) : SV_Target { return float4(pos.x / 16, pos.y / 16, 0, 1); }
)";

using Rgba = std::array<std::uint8_t, 4>;

// What kPositionPixelShader writes at pixel (x, y) of an RGBA8 target.
inline Rgba PositionColour(std::uint32_t x, std::uint32_t y) {
    return {std::uint8_t((x + 0.5f) / 16 * 255 + 0.5f), std::uint8_t((y + 0.5f) / 16 * 255 + 0.5f), 0, 255};
}

// An image whose every texel differs, so any flip, mirror or channel swap shows.
inline std::vector<Rgba> AsymmetricImage(std::uint32_t width, std::uint32_t height) {
    std::vector<Rgba> image(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image[y * width + x] = {std::uint8_t(40 * x + 10), std::uint8_t(70 * y + 5), std::uint8_t(x * y), 255};
    return image;
}

// The bytecode of `source` (entry point main); a failure to compile fails the test with the text.
inline std::vector<std::byte> CompileHlsl(std::string_view source, const char* target) {
    RefPtr<Blob> code, errors;
    const auto hr = d3d11::D3DCompile(source.data(), source.size(), "test.hlsl", "main", target, 0, code, errors);
    EXPECT_EQ(hr, dxgi::kOk) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (!code) return {};
    const auto* bytes = static_cast<const std::byte*>(code->GetBufferPointer());
    return {bytes, bytes + code->GetBufferSize()};
}

}  // namespace vaxo::platform::test
