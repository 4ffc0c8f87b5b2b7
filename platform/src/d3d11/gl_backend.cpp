/*
 * Owns the GL context used for drawing, together with the samplers and linked programs cached for
 * it. GL work runs inside a Scope, which locks the backend, makes its context current and
 * afterwards restores the one the thread had before. LazyGlBackend puts off creating all this
 * until the first request.
 */
#include "gl_backend.hpp"

#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {

GlBackend::Scope::Scope(GlBackend& backend) : lock_(backend.mutex_), previous_(gl::GetCurrentContext()) {
    // If the backend's context is already current, as in a nested scope, nothing is switched and
    // the destructor leaves it current for the outer scope.
    entered_ = previous_.context != backend.context_->Handles().context;
    if (entered_) backend.context_->MakeCurrent();
}
GlBackend::Scope::~Scope() {
    // Runs before the lock member is destroyed, so the context is released before another thread
    // can enter.
    if (entered_) gl::MakeContextCurrent(previous_);
}

GlBackend::GlBackend() {
    const gl::CurrentContextHandles previous = gl::GetCurrentContext();
    context_ = gl::GlContext::CreateSurfaceless(4, 5);
    // Gives GL the clip conventions of Direct3D: an upper-left origin and depth from 0 to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Texture bytes have no padding between rows. GL's default alignment of 4 would misread an R8
    // texture 3 texels wide, whose rows take 3 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glCreateFramebuffers(1, &framebuffer_);
    glCreateVertexArrays(1, &vertexArray_);
    gl::MakeContextCurrent(previous);
}

GlBackend::~GlBackend() {
    const Scope scope(*this);
    // Programs delete their GL object when destroyed, so they must go while the scope is active;
    // as ordinary members they would be destroyed after it ended.
    programs_.clear();
    for (const auto& [key, sampler] : samplers_) glDeleteSamplers(1, &sampler);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteFramebuffers(1, &framebuffer_);
}

GLuint GlBackend::Sampler(const SamplerDesc& desc) {
    // Only these three fields affect the GL sampler, so descriptions that differ elsewhere share
    // one object.
    const auto key = std::make_tuple(int(desc.filter), int(desc.addressU), int(desc.addressV));
    if (const auto found = samplers_.find(key); found != samplers_.end()) return found->second;
    GLuint sampler = 0;
    glCreateSamplers(1, &sampler);
    const bool linear = desc.filter == Filter::MinMagMipLinear;
    // One mip level per texture here, so the mip part of the filter does not matter.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    const auto wrap = [](TextureAddressMode m) { return m == TextureAddressMode::Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE; };
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap(desc.addressU));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap(desc.addressV));
    samplers_.emplace(key, sampler);
    return sampler;
}

const GlProgram* GlBackend::Program(const std::shared_ptr<const hlsl::GlslShader>& vertex,
                                    const std::shared_ptr<const hlsl::GlslShader>& pixel, std::string& errors) {
    const auto key = std::make_pair(vertex.get(), pixel.get());
    if (const auto found = programs_.find(key); found != programs_.end()) return found->second.get();
    auto program = GlProgram::Link(*vertex, *pixel, errors);
    // A failed link is not cached, so the next request tries again and reports its errors again.
    // On success the cache owns the program and the caller only borrows it.
    if (!program) return nullptr;
    return programs_.emplace(key, std::move(program)).first->second.get();
}

std::shared_ptr<GlBackend> LazyGlBackend::Get() {
    // Keeps two threads from each creating a backend on first use.
    const std::lock_guard lock(mutex_);
    if (!backend_) backend_ = std::make_shared<GlBackend>();
    return backend_;
}

}  // namespace vaxo::platform::d3d11
