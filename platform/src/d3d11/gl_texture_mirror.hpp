#pragma once
// A texture's GL copy. Bytes on the CPU side and the GL texture are kept coherent lazily: each
// side is brought up to date only when it is used after the other one changed.
#include <epoxy/gl.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/d3d11/dxgi_format.hpp"

namespace vaxo::platform::d3d11 {

class GlBackend;

class GlTextureMirror {
public:
    // Null when the format has no GL form here.
    static std::unique_ptr<GlTextureMirror> Create(std::shared_ptr<GlBackend> backend, dxgi::Format format,
                                                   std::uint32_t width, std::uint32_t height);
    ~GlTextureMirror();
    GlTextureMirror(const GlTextureMirror&) = delete;
    GlTextureMirror& operator=(const GlTextureMirror&) = delete;

    // The GL texture with the bytes' contents; the caller's GL context scope must be active.
    GLuint ForGl(const std::vector<std::byte>& bytes);
    void MarkGlNewer() { glNewer_ = true; }
    // Before the CPU side is read or written.
    void ForCpu(std::vector<std::byte>& bytes, bool willWrite);

private:
    GlTextureMirror(std::shared_ptr<GlBackend> backend, dxgi::Format format, std::uint32_t width,
                    std::uint32_t height);

    std::shared_ptr<GlBackend> backend_;
    dxgi::Format format_;
    std::uint32_t width_, height_;
    GLuint texture_ = 0;
    bool cpuNewer_ = true, glNewer_ = false;
};

}  // namespace vaxo::platform::d3d11
