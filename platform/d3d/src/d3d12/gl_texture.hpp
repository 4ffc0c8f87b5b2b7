#pragma once
// A texture resource's GL copy.
#include <epoxy/gl.h>

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "../d3d_gl/gl_formats.hpp"

namespace vaxo::platform::d3d12 {

class GlBackend;

using d3d_gl::GlFormatOf;
using d3d_gl::GlFormat;

class GlTexture {
public:
    // Call inside the backend's scope; the format must have a GL form. Without `fromCpu` the
    // texture starts zeroed on GL, and the CPU side has nothing to hand over.
    GlTexture(std::shared_ptr<GlBackend> backend, const GlFormat& format, std::uint32_t width, std::uint32_t height,
              bool fromCpu);
    ~GlTexture();
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;

    const GlFormat& Format() const { return format_; }
    // The GL texture with the bytes' contents, or a GL view of it where `viewFormat` has another
    // GL form (an sRGB view of typeless storage); call inside the backend's scope.
    GLuint ForGl(const std::vector<std::byte>& bytes, dxgi::Format viewFormat);
    void MarkGlNewer() { glNewer_ = true; }
    // `colour` is linear; an sRGB view stores it encoded.
    void Clear(const dxgi::Float4& colour, bool srgb);
    // Before the CPU side is read or written.
    void ForCpu(std::vector<std::byte>& bytes);

private:
    std::shared_ptr<GlBackend> backend_;
    GlFormat format_;
    std::uint32_t width_, height_;
    GLuint texture_ = 0;
    std::map<GLenum, GLuint> views_;  // by GL internal format
    bool cpuNewer_ = true, glNewer_ = false;
};

}  // namespace vaxo::platform::d3d12
