#pragma once
// A texture's contents: a GL texture with immutable storage, a CPU copy only while the CPU
// reads or writes it, and a pixel buffer for mapping. Every call enters the backend's scope.
#include <epoxy/gl.h>

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "cpu_copy.hpp"
#include "platform/gl/shared_context.hpp"
#include "../d3d_gl/gl_formats.hpp"

namespace vaxo::platform::d3d11 {

using d3d_gl::GlFormat;
using d3d_gl::GlFormatOf;

class GlBackend;
struct Box;

class GlTextureStorage {
public:
    // Null when the format has no GL form here.
    static std::unique_ptr<GlTextureStorage> Create(std::shared_ptr<GlBackend> backend, dxgi::Format format,
                                                    std::uint32_t width, std::uint32_t height, bool depthStencil);
    // A view of layer `layer` of `original`, a texture of the backend's share group; null when
    // GL refuses the view (mutable storage, another size or an incompatible format).
    static std::unique_ptr<GlTextureStorage> Alias(std::shared_ptr<GlBackend> backend, dxgi::Format format,
                                                   std::uint32_t width, std::uint32_t height, GLuint original,
                                                   std::uint32_t layer);
    ~GlTextureStorage();
    GlTextureStorage(const GlTextureStorage&) = delete;
    GlTextureStorage& operator=(const GlTextureStorage&) = delete;

    GlBackend& Backend() const { return *backend_; }
    // The texture (or a view of it in `viewFormat`) with every CPU write in it; for the
    // layer's GL work inside the backend's scope.
    GLuint ForGl(dxgi::Format viewFormat);
    // GL wrote the texture.
    void MarkGlWritten() { cpu_.Invalidate(); }
    // Clears and draws go to `window`'s back buffer instead (null: to the texture again).
    void RouteToWindow(gl::WindowPresenter* window) { window_ = window; }
    // Inside the backend's scope: binds the window's back buffer as draw framebuffer 0 when the
    // texture stands for one; false for an ordinary texture.
    bool BindWindowFramebuffer();
    // Rows tightly packed, in Direct3D's byte layout.
    std::vector<std::byte>& ForCpu(bool willWrite);

    // `region` in texels, `data` rows `rowPitch` apart.
    void Write(const Box& region, const std::byte* data, std::uint32_t rowPitch);
    // `rgba` as the texture's channels hold it (already encoded for an sRGB view).
    void Clear(const float rgba[4]);
    void CopyFrom(GlTextureStorage& source, const Box& region, std::uint32_t x, std::uint32_t y);
    // Through the pixel buffer: read back unless `discard`; written back at Unmap when `write`.
    std::byte* Map(bool read, bool write, bool discard);
    void Unmap();
    std::uint32_t RowPitch() const { return width_ * dxgi::BytesPerTexel(format_); }

private:
    GlTextureStorage(std::shared_ptr<GlBackend> backend, dxgi::Format format, GlFormat gl, std::uint32_t width,
                     std::uint32_t height, GLuint texture);
    std::size_t Size() const { return std::size_t(RowPitch()) * height_; }
    void Download(std::byte* bytes);
    void Upload(std::byte* bytes);

    std::shared_ptr<GlBackend> backend_;
    dxgi::Format format_;
    GlFormat gl_;
    std::uint32_t width_, height_;
    GLuint texture_ = 0, pixelBuffer_ = 0;
    bool mapWrite_ = false;
    gl::WindowPresenter* window_ = nullptr;
    std::map<GLenum, GLuint> views_;
    CpuCopy cpu_;
};

}  // namespace vaxo::platform::d3d11
