/*
 * Holds the GL copy of a texture and moves texels between it and the CPU bytes on demand. Two
 * flags say which side is newer: ForGl uploads and clears one, ForCpu downloads and clears the
 * other. A draw into the texture has to be followed by MarkGlNewer and a CPU access preceded by
 * ForCpu, so that both flags are never set at once and no change is lost.
 */
#include "gl_texture_mirror.hpp"

#include <optional>

#include "gl_backend.hpp"

namespace vaxo::platform::d3d11 {
namespace {

struct GlFormat {
    dxgi::Format format;
    GLenum internalFormat, transferFormat, type;
};
// Bytes move in Direct3D's channel order; GL stores BGRA texels as RGBA so shaders read .r as red.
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

std::optional<GlFormat> FindGlFormat(dxgi::Format format) {
    // A missing entry makes Create return null, so code after construction may dereference the
    // result without a check.
    for (const auto& f : kGlFormats)
        if (f.format == format) return f;
    return std::nullopt;
}

}  // namespace

std::unique_ptr<GlTextureMirror> GlTextureMirror::Create(std::shared_ptr<GlBackend> backend, dxgi::Format format,
                                                         std::uint32_t width, std::uint32_t height) {
    if (!FindGlFormat(format)) return nullptr;
    return std::unique_ptr<GlTextureMirror>(new GlTextureMirror(std::move(backend), format, width, height));
}

GlTextureMirror::GlTextureMirror(std::shared_ptr<GlBackend> backend, dxgi::Format format, std::uint32_t width,
                                 std::uint32_t height)
    : backend_(std::move(backend)), format_(format), width_(width), height_(height) {
    // Enters its own scope, as do the destructor and ForCpu, so these can run without the
    // backend's context being current.
    const GlBackend::Scope scope(*backend_);
    glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
    // Storage is immutable with a single level, so size and format are fixed for the mirror's
    // lifetime.
    glTextureStorage2D(texture_, 1, FindGlFormat(format_)->internalFormat, GLsizei(width_), GLsizei(height_));
}

GlTextureMirror::~GlTextureMirror() {
    // The shared pointer to the backend keeps the context alive until this last deletion is done.
    const GlBackend::Scope scope(*backend_);
    glDeleteTextures(1, &texture_);
}

GLuint GlTextureMirror::ForGl(const std::vector<std::byte>& bytes) {
    // Starts out true, so the first use uploads the initial contents; after that, unchanged bytes
    // cost no transfer.
    if (cpuNewer_) {
        const GlFormat f = *FindGlFormat(format_);
        glTextureSubImage2D(texture_, 0, 0, 0, GLsizei(width_), GLsizei(height_), f.transferFormat, f.type,
                            bytes.data());
        cpuNewer_ = false;
    }
    return texture_;
}

void GlTextureMirror::ForCpu(std::vector<std::byte>& bytes, bool willWrite) {
    // The download happens even before a write, because the write may cover only part of the
    // texture and the rest must hold the drawn image.
    if (glNewer_) {
        const GlBackend::Scope scope(*backend_);
        const GlFormat f = *FindGlFormat(format_);
        glGetTextureImage(texture_, 0, f.transferFormat, f.type, GLsizei(bytes.size()), bytes.data());
        glNewer_ = false;
    }
    // Set after the download, so the CPU bytes are complete when they become the newer side. A
    // read leaves both flags clear, and the next draw reuses the GL texture as it is.
    if (willWrite) cpuNewer_ = true;
}

}  // namespace vaxo::platform::d3d11
