/*
 * Encodes 8-bit RGBA pixels into wider texel formats and decodes them again to four floats a
 * pixel, for Direct3D 11, Direct3D 12 and OpenGL. The makers scale bytes to 0..1 first; the
 * Direct3D ones then encode texels themselves under the typed form of the format, while OpenGL
 * converts on upload. The readers return rows without gaps whatever the storage pitch, which
 * WidePixelsMatch needs to compare index by index.
 */
#include "support/wide_formats.hpp"

#include <cmath>
#include <cstring>

#include "compositor/d3d11_graphics_utility.hpp"

namespace vaxo::zorq::testing {
namespace {

namespace dxgi = platform::dxgi;

dxgi::Float4 Unit(const std::uint8_t* p) { return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f}; }

// RGBA floats of texels `rowPitch` bytes a row apart.
std::vector<float> DecodeRows(const std::vector<std::byte>& bytes, std::uint64_t width, std::uint32_t height,
                              std::size_t rowPitch, dxgi::Format typed) {
    const std::uint32_t texelBytes = dxgi::BytesPerTexel(typed);
    std::vector<float> out;
    out.reserve(std::size_t(width) * height * 4);
    // Rows are found by pitch and packed without gaps in the output. For an 8-byte texel, width 3
    // and a pitch of 256, texel (2, 1) starts at byte 256 + 16 = 272 and becomes floats 20 to 23.
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint64_t x = 0; x < width; ++x) {
            const dxgi::Float4 v = dxgi::DecodeTexel(typed, &bytes[y * rowPitch + x * texelBytes]);
            out.insert(out.end(), {v.x, v.y, v.z, v.w});
        }
    }
    return out;
}

}  // namespace

platform::RefPtr<platform::d3d11::Texture2D> D3d11WideTexture(platform::d3d11::Device& device, dxgi::Format format,
                                                              int width, int height,
                                                              const std::vector<std::uint8_t>& rgba8,
                                                              std::uint32_t bind) {
    // Texel encoding needs a concrete type, so a typeless format is encoded as its typed view
    // format; the texture itself is still created with the format passed in.
    const dxgi::Format typed = d3d11_graphics_utility::TypedViewFormat(format);
    const std::uint32_t texelBytes = dxgi::BytesPerTexel(typed);
    std::vector<std::byte> texels(std::size_t(width) * height * texelBytes);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        dxgi::EncodeTexel(typed, Unit(&rgba8[4 * i]), &texels[i * texelBytes]);
    platform::d3d11::Texture2DDesc desc;
    desc.width = static_cast<std::uint32_t>(width);
    desc.height = static_cast<std::uint32_t>(height);
    desc.format = format;
    desc.bindFlags = bind;
    // The texels were packed without row padding, so the pitch is width times texel size; for
    // 8-byte texels and width 4 that is 32.
    const platform::d3d11::SubresourceData data{texels.data(), desc.width * texelBytes, 0};
    platform::RefPtr<platform::d3d11::Texture2D> texture;
    EXPECT_EQ(device.CreateTexture2D(desc, &data, texture), dxgi::kOk) << "format " << int(format);
    return texture;
}

std::vector<float> D3d11Floats(const platform::d3d11::Texture2D& texture) {
    const auto desc = texture.GetDesc();
    return DecodeRows(texture.Bytes(), desc.width, desc.height, texture.RowPitch(),
                      d3d11_graphics_utility::TypedViewFormat(desc.format));
}

platform::RefPtr<platform::d3d12::Resource> D3d12WideTexture(platform::d3d12::Device& device, dxgi::Format format,
                                                             int width, int height,
                                                             const std::vector<std::uint8_t>& rgba8,
                                                             std::uint32_t flags) {
    namespace d3d = platform::d3d12;
    const dxgi::Format typed = dxgi::TypedFormat(format);
    const std::uint32_t texelBytes = dxgi::BytesPerTexel(typed);
    d3d::ResourceDesc desc;
    desc.dimension = d3d::ResourceDimension::Texture2D;
    desc.width = static_cast<std::uint64_t>(width);
    desc.height = static_cast<std::uint32_t>(height);
    desc.format = format;
    desc.flags = flags;
    platform::RefPtr<d3d::Resource> resource;
    // The resource is created without pixels; they are written straight into its bytes below. A
    // failed EXPECT does not end the function, hence the null check before that write.
    EXPECT_EQ(device.CreateCommittedResource({}, 0, desc, d3d::kStateCommon, nullptr, resource), dxgi::kOk)
        << "format " << int(format);
    if (!resource) return resource;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dxgi::EncodeTexel(typed, Unit(&rgba8[4 * (std::size_t(y) * width + x)]),
                              resource->Bytes().data() + y * std::size_t(resource->RowPitch()) + x * texelBytes);
    return resource;
}

std::vector<float> D3d12Floats(platform::d3d12::Resource& resource) {
    const auto desc = resource.GetDesc();
    return DecodeRows(resource.Bytes(), desc.width, desc.height, resource.RowPitch(), dxgi::TypedFormat(desc.format));
}

GLuint GlWideTexture(GLenum internalFormat, int width, int height, const std::vector<std::uint8_t>& rgba8) {
    std::vector<float> unit(rgba8.size());
    for (std::size_t i = 0; i < rgba8.size(); ++i) unit[i] = rgba8[i] / 255.0f;
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, internalFormat, width, height);
    // Float RGBA takes 16 bytes a pixel, so rows meet GL's default unpack alignment without
    // padding; GL converts the values to internalFormat.
    glTextureSubImage2D(texture, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, unit.data());
    return texture;
}

std::vector<float> GlFloats(GLuint texture, int width, int height) {
    std::vector<float> out(std::size_t(width) * height * 4);
    // The size argument counts bytes, not floats. Width and height must match the texture: with a
    // buffer too small for the level, GL reports an error and the zeros stay.
    glGetTextureImage(texture, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)), out.data());
    return out;
}

::testing::AssertionResult WidePixelsMatch(const std::vector<float>& wide, const std::vector<std::uint8_t>& rgba8,
                                           int width, float alphaStep) {
    if (wide.size() != rgba8.size()) {
        return ::testing::AssertionFailure() << wide.size() / 4 << " wide pixels, " << rgba8.size() / 4 << " in 8 bits";
    }
    // The 8-bit frame rounds once more than the wide one: a step and a half apart at most.
    constexpr float kStep = 1.5f / 255;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // Alpha gets the coarser of the two limits. In a two-bit alpha, 128 / 255 = 0.502 is
        // stored as 2/3, off by 0.165, which passes at an alphaStep of 1/3 but not at kStep, about
        // 0.006.
        const float tolerance = i % 4 == 3 ? std::max(kStep, alphaStep) : kStep;
        // Written as a negated <= so that a NaN counts as a mismatch.
        if (!(std::fabs(wide[i] - rgba8[i] / 255.0f) <= tolerance)) {
            const std::size_t pixel = i / 4;
            return ::testing::AssertionFailure() << "pixel (" << pixel % width << ", " << pixel / width << ") channel "
                                                 << i % 4 << ": " << wide[i] * 255 << " / 255 where 8 bits give "
                                                 << int(rgba8[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace vaxo::zorq::testing
