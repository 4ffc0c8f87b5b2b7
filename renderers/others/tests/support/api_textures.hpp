#pragma once
// Eye images and targets of the three graphics APIs made from test images, and read-back of
// a target as tightly packed RGBA8 rows, row 0 first.
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "platform/d3d11/d3d11.hpp"
#include "platform/d3d12/d3d12.hpp"
#include "support/rendering_cases.hpp"

namespace vaxo::zorq::renderer_testing {

Image Blank(int width, int height);

platform::RefPtr<platform::d3d11::Texture2D> D3d11Texture(
    platform::d3d11::Device& device, const Image& image,
    std::uint32_t bind = platform::d3d11::kBindShaderResource);
platform::RefPtr<platform::d3d11::Texture2D> D3d11Target(platform::d3d11::Device& device, int width, int height);
std::vector<std::uint8_t> D3d11Bytes(const platform::d3d11::Texture2D& texture);

platform::RefPtr<platform::d3d12::Resource> D3d12Texture(platform::d3d12::Device& device, const Image& image,
                                                         std::uint32_t flags = platform::d3d12::kResourceFlagNone);
platform::RefPtr<platform::d3d12::Resource> D3d12Target(platform::d3d12::Device& device, int width, int height);
std::vector<std::uint8_t> D3d12Bytes(platform::d3d12::Resource& resource);

// Owns the textures it makes; needs a current OpenGL 4.5 context.
class GlTextures {
public:
    GlTextures() = default;
    ~GlTextures();
    GlTextures(const GlTextures&) = delete;
    GlTextures& operator=(const GlTextures&) = delete;
    GLuint Texture(const Image& image);
    GLuint Target(int width, int height) { return Texture(Blank(width, height)); }
    static std::vector<std::uint8_t> ReadPixels(GLuint texture, int width, int height);

private:
    std::vector<GLuint> textures_;
};

}  // namespace vaxo::zorq::renderer_testing
