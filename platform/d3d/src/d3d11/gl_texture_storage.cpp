/*
 * Moves texels between a GL texture and the CPU so that each side sees what the other wrote.
 * Before the texture is used or partly overwritten, pending CPU writes are flushed into it through
 * Upload; after GL changes it, the CPU copy is invalidated so that ForCpu fetches it anew. Map and
 * Unmap go through a pixel buffer instead and must be paired, since Unmap acts on the write flag
 * that Map stored. Once a texture is routed to a window, clears go to the window's framebuffer and
 * leave the texture alone.
 */
#include "gl_texture_storage.hpp"

#include <algorithm>

#include "gl_backend.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {

// Makes a single mip level. The storage is immutable, which glTextureView requires and ForGl
// relies on for its views.
std::unique_ptr<GlTextureStorage> GlTextureStorage::Create(std::shared_ptr<GlBackend> backend, dxgi::Format format,
                                                           std::uint32_t width, std::uint32_t height,
                                                           bool depthStencil) {
    const auto gl = GlFormatOf(format, depthStencil);
    if (!gl) return nullptr;
    const GlBackend::Scope scope(*backend);
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, gl->internalFormat, GLsizei(width), GLsizei(height));
    return std::unique_ptr<GlTextureStorage>(
        new GlTextureStorage(std::move(backend), format, *gl, width, height, texture));
}

std::unique_ptr<GlTextureStorage> GlTextureStorage::Alias(std::shared_ptr<GlBackend> backend, dxgi::Format format,
                                                          std::uint32_t width, std::uint32_t height, GLuint original,
                                                          std::uint32_t layer) {
    const auto gl = GlFormatOf(format);
    if (!gl) return nullptr;
    const GlBackend::Scope scope(*backend);
    // Drains errors left by earlier calls, so that the check below sees only those raised here.
    // The limit of 8 keeps the loop finite.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // Stays 0 if a query fails, which then fails the size comparison for any real size.
    GLint size[2] = {0, 0};
    glGetTextureLevelParameteriv(original, 0, GL_TEXTURE_WIDTH, &size[0]);
    glGetTextureLevelParameteriv(original, 0, GL_TEXTURE_HEIGHT, &size[1]);
    GLuint view = 0;
    // glTextureView needs a name that has no target yet, so the name comes from glGenTextures and
    // not from glCreateTextures.
    glGenTextures(1, &view);
    glTextureView(view, GL_TEXTURE_2D, original, gl->internalFormat, 0, 1, layer, 1);
    // A view always has its original's size, so a mismatch has to be caught here: asking for 512 x
    // 512 of a 1024 x 512 texture returns null.
    if (glGetError() != GL_NO_ERROR || size[0] != GLint(width) || size[1] != GLint(height)) {
        glDeleteTextures(1, &view);
        return nullptr;
    }
    return std::unique_ptr<GlTextureStorage>(new GlTextureStorage(std::move(backend), format, *gl, width, height, view));
}

// Takes over the texture name, which the destructor deletes.
GlTextureStorage::GlTextureStorage(std::shared_ptr<GlBackend> backend, dxgi::Format format, GlFormat gl,
                                   std::uint32_t width, std::uint32_t height, GLuint texture)
    : backend_(std::move(backend)), format_(format), gl_(gl), width_(width), height_(height), texture_(texture) {}

GlTextureStorage::~GlTextureStorage() {
    // A destructor must not throw, so the scope is entered in its non-throwing form and no GL call
    // is made if that fails.
    const GlBackend::Scope scope(*backend_, std::nothrow);
    if (!scope.Entered()) return;
    for (const auto& [format, view] : views_) glDeleteTextures(1, &view);
    if (pixelBuffer_ != 0) glDeleteBuffers(1, &pixelBuffer_);
    glDeleteTextures(1, &texture_);
}

// Needs room for Size() bytes and a caller already inside the scope. Packed depth-stencil texels
// are put back into Direct3D order after the read.
void GlTextureStorage::Download(std::byte* bytes) {
    glGetTextureImage(texture_, 0, gl_.transferFormat, gl_.type, GLsizei(Size()), bytes);
    if (gl_.type == GL_UNSIGNED_INT_24_8) d3d_gl::FromGlDepthStencilOrder(bytes, Size());
}

// Reorders depth-stencil texels in place for GL and then back again, so the caller's bytes end up
// as they began; this is why they are not const.
void GlTextureStorage::Upload(std::byte* bytes) {
    if (gl_.type == GL_UNSIGNED_INT_24_8) d3d_gl::ToGlDepthStencilOrder(bytes, Size());
    glTextureSubImage2D(texture_, 0, 0, 0, GLsizei(width_), GLsizei(height_), gl_.transferFormat, gl_.type, bytes);
    if (gl_.type == GL_UNSIGNED_INT_24_8) d3d_gl::FromGlDepthStencilOrder(bytes, Size());
}

GLuint GlTextureStorage::ForGl(dxgi::Format viewFormat) {
    const GlBackend::Scope scope(*backend_);
    cpu_.Flush([&](std::byte* bytes) { Upload(bytes); });
    const auto view = GlFormatOf(viewFormat);
    // Depth is sampled from the texture itself; other formats of another GL form need a view.
    if (!view || view->internalFormat == gl_.internalFormat || gl_.transferFormat == GL_DEPTH_COMPONENT ||
        gl_.transferFormat == GL_DEPTH_STENCIL)
        return texture_;
    // A new key starts as 0, which means the view is not made yet. Views are cached by GL internal
    // format and share the texture's storage, so they need no upload of their own.
    GLuint& name = views_[view->internalFormat];
    if (name == 0) {
        glGenTextures(1, &name);
        glTextureView(name, GL_TEXTURE_2D, texture_, view->internalFormat, 0, 1, 0, 1);
    }
    return name;
}

std::vector<std::byte>& GlTextureStorage::ForCpu(bool willWrite) {
    const GlBackend::Scope scope(*backend_);
    return cpu_.Get(Size(), willWrite, [&](std::byte* bytes) { Download(bytes); });
}

void GlTextureStorage::Write(const Box& region, const std::byte* data, std::uint32_t rowPitch) {
    const GlBackend::Scope scope(*backend_);
    // The copy is invalidated at the end, so CPU writes outside the region must reach the texture
    // first or they would be lost.
    cpu_.Flush([&](std::byte* bytes) { Upload(bytes); });
    const std::uint32_t texel = dxgi::BytesPerTexel(format_);
    const std::uint32_t width = region.right - region.left, height = region.bottom - region.top;
    std::vector<std::byte> swapped;
    // The input is const and its rows may have gaps, so the rows are packed into a buffer that can
    // be reordered. A 3 x 2 region of 4-byte texels with pitch 256 becomes 24 bytes with pitch 12.
    if (gl_.type == GL_UNSIGNED_INT_24_8) {
        swapped.resize(std::size_t(width) * height * texel);
        for (std::uint32_t y = 0; y < height; ++y)
            std::copy_n(data + std::size_t(y) * rowPitch, std::size_t(width) * texel,
                        swapped.data() + std::size_t(y) * width * texel);
        d3d_gl::ToGlDepthStencilOrder(swapped.data(), swapped.size());
        data = swapped.data();
        rowPitch = width * texel;
    }
    // GL counts row length in texels: a pitch of 256 bytes with 4-byte texels gives 64. The pitch
    // must therefore be a whole number of texels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowPitch / texel));
    glTextureSubImage2D(texture_, 0, GLint(region.left), GLint(region.top), GLsizei(width), GLsizei(height),
                        gl_.transferFormat, gl_.type, data);
    // Back to tightly packed rows, which Upload and Unmap assume.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    cpu_.Invalidate();
}

// On false the framebuffer binding is untouched and callers work on the texture instead.
bool GlTextureStorage::BindWindowFramebuffer() {
    if (window_ == nullptr || !window_->BindWindowFramebuffer()) return false;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    return true;
}

void GlTextureStorage::Clear(const float rgba[4]) {
    const GlBackend::Scope scope(*backend_);
    if (BindWindowFramebuffer()) {
        // A framebuffer clear, unlike a texture clear, obeys the scissor and the write mask.
        glDisablei(GL_SCISSOR_TEST, 0);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearNamedFramebufferfv(0, GL_COLOR, 0, rgba);
        return;
    }
    cpu_.Flush([&](std::byte* bytes) { Upload(bytes); });
    glClearTexImage(texture_, 0, GL_RGBA, GL_FLOAT, rgba);
    cpu_.Invalidate();
}

void GlTextureStorage::CopyFrom(GlTextureStorage& source, const Box& region, std::uint32_t x, std::uint32_t y) {
    const GlBackend::Scope scope(*backend_);
    // Keeps CPU writes that lie outside the copied area, since this texture's copy is dropped
    // below. The source is only read, so its copy stays valid.
    cpu_.Flush([&](std::byte* bytes) { Upload(bytes); });
    source.cpu_.Flush([&](std::byte* bytes) { source.Upload(bytes); });
    glCopyImageSubData(source.texture_, GL_TEXTURE_2D, 0, GLint(region.left), GLint(region.top), 0, texture_,
                       GL_TEXTURE_2D, 0, GLint(x), GLint(y), 0, GLsizei(region.right - region.left),
                       GLsizei(region.bottom - region.top), 1);
    cpu_.Invalidate();
}

std::byte* GlTextureStorage::Map(bool read, bool write, bool discard) {
    const GlBackend::Scope scope(*backend_);
    cpu_.Flush([&](std::byte* bytes) { Upload(bytes); });
    // Made on the first Map and kept for later ones. Its storage is immutable, so it allows both
    // reading and writing from the start.
    if (pixelBuffer_ == 0) {
        glCreateBuffers(1, &pixelBuffer_);
        glNamedBufferStorage(pixelBuffer_, GLsizeiptr(Size()), nullptr, GL_MAP_READ_BIT | GL_MAP_WRITE_BIT);
    }
    // With a pack buffer bound, the null pointer means offset 0 in that buffer. The binding is
    // cleared afterwards, or Download's memory pointer would be taken for an offset.
    if (!discard) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pixelBuffer_);
        glGetTextureImage(texture_, 0, gl_.transferFormat, gl_.type, GLsizei(Size()), nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    GLbitfield access = (read ? GL_MAP_READ_BIT : 0) | (write ? GL_MAP_WRITE_BIT : 0);
    // GL does not accept this bit together with read access, so discard belongs with write-only
    // maps.
    if (discard) access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    mapWrite_ = write;
    return static_cast<std::byte*>(glMapNamedBufferRange(pixelBuffer_, 0, GLsizeiptr(Size()), access));
}

void GlTextureStorage::Unmap() {
    const GlBackend::Scope scope(*backend_);
    glUnmapNamedBuffer(pixelBuffer_);
    // A map that only read leaves the texture as it was, so the CPU copy stays valid too.
    if (!mapWrite_) return;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixelBuffer_);
    glTextureSubImage2D(texture_, 0, 0, 0, GLsizei(width_), GLsizei(height_), gl_.transferFormat, gl_.type, nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    cpu_.Invalidate();
}

}  // namespace vaxo::platform::d3d11
