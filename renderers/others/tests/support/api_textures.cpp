/*
 * Puts RGBA8 test images into Direct3D 11, Direct3D 12 and OpenGL textures and copies texture
 * contents back out as bytes. A target is made by the same path as a source image, only from an
 * all-zero one, so pixels that no draw touches read back as transparent black. The OpenGL textures
 * belong to the object that made them, the Direct3D ones to the returned reference.
 */
#include "support/api_textures.hpp"

#include <cstring>

namespace vaxo::zorq::renderer_testing {

Image Blank(int width, int height) {
    // The vector zero-fills its elements, and WovenTargetMatches counts on that: outside the
    // output of an uncleared layout it expects 0, 0, 0, 0.
    return Image{width, height, std::vector<std::uint8_t>(4u * width * height)};
}

platform::RefPtr<platform::d3d11::Texture2D> D3d11Texture(platform::d3d11::Device& device, const Image& image,
                                                          std::uint32_t bind) {
    platform::d3d11::Texture2DDesc desc;
    desc.width = static_cast<std::uint32_t>(image.width);
    desc.height = static_cast<std::uint32_t>(image.height);
    desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
    desc.bindFlags = bind;
    // Image rows have no padding, so the pitch is four bytes a texel, 32 for a width of 8.
    const platform::d3d11::SubresourceData data{image.bytes.data(), desc.width * 4, 0};
    platform::RefPtr<platform::d3d11::Texture2D> texture;
    EXPECT_EQ(device.CreateTexture2D(desc, &data, texture), platform::dxgi::kOk);
    return texture;
}

platform::RefPtr<platform::d3d11::Texture2D> D3d11Target(platform::d3d11::Device& device, int width, int height) {
    return D3d11Texture(device, Blank(width, height),
                        platform::d3d11::kBindShaderResource | platform::d3d11::kBindRenderTarget);
}

std::vector<std::uint8_t> D3d11Bytes(const platform::d3d11::Texture2D& texture) {
    std::vector<std::uint8_t> out(texture.Bytes().size());
    std::memcpy(out.data(), texture.Bytes().data(), out.size());
    return out;
}

platform::RefPtr<platform::d3d12::Resource> D3d12Texture(platform::d3d12::Device& device, const Image& image,
                                                         std::uint32_t flags) {
    namespace d3d = platform::d3d12;
    d3d::ResourceDesc desc;
    desc.dimension = d3d::ResourceDimension::Texture2D;
    desc.width = static_cast<std::uint64_t>(image.width);
    desc.height = static_cast<std::uint32_t>(image.height);
    desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
    desc.flags = flags;
    platform::RefPtr<d3d::Resource> resource;
    EXPECT_EQ(device.CreateCommittedResource({}, 0, desc, d3d::kStateCommon, nullptr, resource), platform::dxgi::kOk);
    const std::size_t row = 4u * static_cast<std::size_t>(image.width);
    // Rows are copied one at a time because the resource's pitch can exceed the packed row: at
    // width 8, row 2 is read from byte 64 but written at twice RowPitch().
    for (int y = 0; y < image.height; ++y)
        std::memcpy(resource->Bytes().data() + y * std::size_t(resource->RowPitch()), &image.bytes[y * row], row);
    return resource;
}

platform::RefPtr<platform::d3d12::Resource> D3d12Target(platform::d3d12::Device& device, int width, int height) {
    // One flag is enough, since Direct3D 12 allows shader reads unless they are denied, whereas
    // Direct3D 11 needs both bind flags.
    return D3d12Texture(device, Blank(width, height), platform::d3d12::kAllowRenderTarget);
}

std::vector<std::uint8_t> D3d12Bytes(platform::d3d12::Resource& resource) {
    const auto desc = resource.GetDesc();
    const std::size_t row = 4u * static_cast<std::size_t>(desc.width);
    std::vector<std::uint8_t> out(row * desc.height);
    for (std::uint32_t y = 0; y < desc.height; ++y)
        std::memcpy(&out[y * row], resource.Bytes().data() + y * std::size_t(resource.RowPitch()), row);
    return out;
}

// The context must still be current here; with no textures made, the count is zero and nothing is
// deleted.
GlTextures::~GlTextures() { glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data()); }

GLuint GlTextures::Texture(const Image& image) {
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, image.width, image.height);
    glTextureSubImage2D(texture, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.bytes.data());
    textures_.push_back(texture);
    return texture;
}

std::vector<std::uint8_t> GlTextures::ReadPixels(GLuint texture, int width, int height) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<std::uint8_t> out(4u * width * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    // The read binding goes back to the default framebuffer, not to what was bound before, and the
    // pack alignment stays at 1, so a caller with its own read framebuffer must bind it again.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return out;
}

}  // namespace vaxo::zorq::renderer_testing
