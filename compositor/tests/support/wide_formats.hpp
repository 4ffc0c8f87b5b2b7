#pragma once
// Half-float and 10:10:10:2 images for the renderers' tests: Direct3D 11 and OpenGL textures of
// those formats made from 8-bit RGBA pixels, read back as floats, and compared pixel by pixel
// with the 8-bit frame the same image makes.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/d3d11/d3d11.hpp"
#include "platform/d3d12/d3d12.hpp"

namespace vaxo::zorq::testing {

struct WideFormat {
    const char* name;
    platform::dxgi::Format d3d11;
    GLenum gl;        // 0: a typeless format, which OpenGL has no name for
    float alphaStep;  // how coarse the alpha channel is (two bits in 10:10:10:2)
};
inline constexpr WideFormat kWideFormats[] = {
    {"R16G16B16A16_FLOAT", platform::dxgi::Format::R16G16B16A16Float, GL_RGBA16F, 1.0f / 255},
    {"R16G16B16A16_TYPELESS", platform::dxgi::Format::R16G16B16A16Typeless, 0, 1.0f / 255},
    {"R10G10B10A2_UNORM", platform::dxgi::Format::R10G10B10A2Unorm, GL_RGB10_A2, 1.0f / 3},
    {"R10G10B10A2_TYPELESS", platform::dxgi::Format::R10G10B10A2Typeless, 0, 1.0f / 3},
};

// `rgba8`: width x height pixels, row 0 first.
platform::RefPtr<platform::d3d11::Texture2D> D3d11WideTexture(platform::d3d11::Device& device,
                                                              platform::dxgi::Format format, int width, int height,
                                                              const std::vector<std::uint8_t>& rgba8,
                                                              std::uint32_t bind);
std::vector<float> D3d11Floats(const platform::d3d11::Texture2D& texture);
platform::RefPtr<platform::d3d12::Resource> D3d12WideTexture(platform::d3d12::Device& device,
                                                             platform::dxgi::Format format, int width, int height,
                                                             const std::vector<std::uint8_t>& rgba8,
                                                             std::uint32_t flags);
std::vector<float> D3d12Floats(platform::d3d12::Resource& resource);

// Needs a current OpenGL 4.5 context; the caller deletes the texture.
GLuint GlWideTexture(GLenum internalFormat, int width, int height, const std::vector<std::uint8_t>& rgba8);
std::vector<float> GlFloats(GLuint texture, int width, int height);

// Every pixel of `wide` within one 8-bit step of `rgba8` (alpha within `alphaStep`).
::testing::AssertionResult WidePixelsMatch(const std::vector<float>& wide, const std::vector<std::uint8_t>& rgba8,
                                           int width, float alphaStep);

}  // namespace vaxo::zorq::testing
