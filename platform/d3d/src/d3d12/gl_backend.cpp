/*
 * Owns the GL context that runs the Direct3D 12 work, with caches of samplers and linked programs.
 * GL calls go through a Scope, which locks the backend, makes its context current and restores the
 * caller's context at the end. A lazy holder creates the backend on first request and remembers a
 * failure.
 */
#include "gl_backend.hpp"

#include <stdexcept>

namespace vaxo::platform::d3d12 {

GlBackend::Scope::Scope(GlBackend& backend) : lock_(backend.mutex_), previous_(gl::GetCurrentContext()) {
    backend.context_->MakeCurrent();
}
// The body runs before the members are destroyed, so the caller's context is back before the lock
// is released.
GlBackend::Scope::~Scope() { gl::MakeContextCurrent(previous_); }

GlBackend::GlBackend() {
    const gl::CurrentContextHandles previous = gl::GetCurrentContext();
    context_ = gl::GlContext::CreateSurfaceless(4, 5);
    // Matches Direct3D's clip space: depth runs from 0 to 1 instead of GL's -1 to 1, and the
    // origin is at the upper left.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Rows are packed without padding; GL's default alignment of 4 would read a row of 3 one-byte
    // texels as 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glCreateFramebuffers(1, &framebuffer_);
    glCreateVertexArrays(1, &vertexArray_);
    glCreateBuffers(1, &streamBuffer_);
    gl::MakeContextCurrent(previous);
}

GlBackend::~GlBackend() {
    const Scope scope(*this);
    // Cleared by hand while the context is current; as a plain member it would be destroyed after
    // the scope has ended.
    programs_.clear();
    for (const auto& [key, sampler] : samplers_) glDeleteSamplers(1, &sampler);
    glDeleteBuffers(1, &streamBuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteFramebuffers(1, &framebuffer_);
}

GLuint GlBackend::Sampler(const StaticSamplerDesc& desc) {
    // Only these three fields shape the GL sampler, so descriptions that differ elsewhere share
    // one. The caller must hold a Scope, as a miss creates a GL object.
    const auto key = std::make_tuple(int(desc.filter), int(desc.addressU), int(desc.addressV));
    if (const auto found = samplers_.find(key); found != samplers_.end()) return found->second;
    GLuint sampler = 0;
    glCreateSamplers(1, &sampler);
    const GLint filter = desc.filter == Filter::MinMagMipLinear ? GL_LINEAR : GL_NEAREST;
    // Textures hold one mip level here, so the mip part of the filter does not matter.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
    const auto wrap = [](TextureAddressMode m) { return m == TextureAddressMode::Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE; };
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap(desc.addressU));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap(desc.addressV));
    samplers_.emplace(key, sampler);
    return sampler;
}

// Looks programs up by the addresses of their shaders. One stage means compute; two must come as
// vertex, then pixel. The backend owns the result, and a failed link is not cached, so the next
// call tries again.
const GlProgram* GlBackend::Program(const std::vector<std::shared_ptr<const hlsl::GlslShader>>& stages,
                                    std::string& errors) {
    std::vector<const hlsl::GlslShader*> key;
    for (const auto& stage : stages) key.push_back(stage.get());
    if (const auto found = programs_.find(key); found != programs_.end()) return found->second.get();
    auto program = key.size() == 1 ? GlProgram::LinkCompute(*key[0], errors) : GlProgram::Link(*key[0], *key[1], errors);
    if (!program) return nullptr;
    return programs_.emplace(std::move(key), std::move(program)).first->second.get();
}

bool GlBackend::WaitForIdle() {
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (sync == nullptr) return false;
    constexpr GLuint64 kSliceNs = 100'000'000;
    // The first wait flushes, since an unflushed fence might never be reached; later waits need
    // not. Each slice lasts 100 ms, and the loop goes on until the fence is reached or the wait
    // fails.
    GLenum status = glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, kSliceNs);
    while (status == GL_TIMEOUT_EXPIRED) status = glClientWaitSync(sync, 0, kSliceNs);
    glDeleteSync(sync);
    return status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED;
}

std::shared_ptr<GlBackend> LazyGlBackend::Get(std::string* error) {
    const std::lock_guard lock(mutex_);
    // A context that could not be made once is not retried on every draw.
    if (!backend_ && failure_.empty()) {
        try {
            backend_ = std::make_shared<GlBackend>();
        } catch (const std::runtime_error& e) {
            failure_ = e.what();
        }
    }
    // The stored text is handed out on later calls too, so each caller learns the reason.
    if (!backend_ && error != nullptr) *error = failure_;
    return backend_;
}

// Never creates a context: the result is null until a Get has succeeded.
std::shared_ptr<GlBackend> LazyGlBackend::IfOpen() {
    const std::lock_guard lock(mutex_);
    return backend_;
}

}  // namespace vaxo::platform::d3d12
