/*
 * Keeps a GL texture and a resource's CPU bytes in step, copying the whole image only when the
 * other side is newer. ForGl uploads pending bytes before GL use, and ForCpu reads GL's results
 * back before CPU use. Two flags hold this state, so whoever writes on GL must call MarkGlNewer
 * afterwards. The constructor and ForGl expect the context to be current, while the other
 * GL-calling methods enter the scope themselves.
 */
#include "gl_texture.hpp"

#include "gl_backend.hpp"

namespace vaxo::platform::d3d12 {

GlTexture::GlTexture(std::shared_ptr<GlBackend> backend, const GlFormat& format, std::uint32_t width,
                     std::uint32_t height, bool fromCpu)
    : backend_(std::move(backend)), format_(format), width_(width), height_(height), cpuNewer_(fromCpu) {
    glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
    glTextureStorage2D(texture_, 1, format_.internalFormat, GLsizei(width_), GLsizei(height_));
    if (!fromCpu) glClearTexImage(texture_, 0, format_.transferFormat, format_.type, nullptr);
}

// The last owner may let go on any thread, so the context is made current here first. The shared
// backend pointer keeps that context alive until the names are deleted.
GlTexture::~GlTexture() {
    const GlBackend::Scope scope(*backend_);
    for (const auto& [format, view] : views_) glDeleteTextures(1, &view);
    glDeleteTextures(1, &texture_);
}

GLuint GlTexture::ForGl(const std::vector<std::byte>& bytes, dxgi::Format viewFormat) {
    if (cpuNewer_) {
        glTextureSubImage2D(texture_, 0, 0, 0, GLsizei(width_), GLsizei(height_), format_.transferFormat,
                            format_.type, bytes.data());
        cpuNewer_ = false;
    }
    const auto view = viewFormat == dxgi::Format::Unknown ? std::nullopt : GlFormatOf(viewFormat);
    if (!view || view->internalFormat == format_.internalFormat) return texture_;
    GLuint& name = views_[view->internalFormat];
    if (name == 0) {
        // glTextureView needs a name that has never been bound or given storage, hence
        // glGenTextures and not glCreateTextures.
        glGenTextures(1, &name);
        glTextureView(name, GL_TEXTURE_2D, texture_, view->internalFormat, 0, 1, 0, 1);
    }
    return name;
}

void GlTexture::Clear(const dxgi::Float4& colour, bool srgb) {
    const GlBackend::Scope scope(*backend_);
    // The clear stores the values as given, whatever the texture's encoding.
    auto encoded = [srgb](float c) { return srgb ? dxgi::LinearToSrgb(c) : c; };
    const float rgba[4] = {encoded(colour.x), encoded(colour.y), encoded(colour.z), colour.w};
    glClearTexImage(texture_, 0, GL_RGBA, GL_FLOAT, rgba);
    // The clear replaces every texel, so the CPU side's older bytes never need to reach GL.
    cpuNewer_ = false;
    glNewer_ = true;
}

void GlTexture::ForCpu(std::vector<std::byte>& bytes) {
    if (glNewer_) {
        const GlBackend::Scope scope(*backend_);
        // Image stores of a compute pass become visible to texture reads only past this barrier.
        glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
        glGetTextureImage(texture_, 0, format_.transferFormat, format_.type, GLsizei(bytes.size()), bytes.data());
        glNewer_ = false;
    }
    // The caller may write through the bytes unseen, so even a plain read makes the next ForGl
    // upload them again.
    cpuNewer_ = true;
}

}  // namespace vaxo::platform::d3d12
