/*
 * Owns the GL context a device works in and the GL objects its draws share. All GL work happens
 * inside a Scope, which takes the backend's mutex and makes the context current at the outermost
 * level, then gives back the caller's context when that level ends. Samplers and linked programs
 * are made on first request and kept until the backend is destroyed. LazyGlBackend puts off
 * building all of this until the first Get.
 */
#include "gl_backend.hpp"

#include <stdexcept>

#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {

namespace {

// The device's own context, current without a surface; the caller's context comes back at Leave.
class OwnContext final : public gl::SharedContext {
public:
    OwnContext() {
        const gl::CurrentContextHandles previous = gl::GetCurrentContext();
        context_ = gl::GlContext::CreateSurfaceless(4, 5);
        gl::MakeContextCurrent(previous);
    }
    // There is a single slot for the previous context, so Enter must not nest: a second call would
    // save the device's own context over the caller's. Scope ensures this by entering at depth 0
    // alone.
    bool Enter() override {
        previous_ = gl::GetCurrentContext();
        context_->MakeCurrent();  // throws when EGL refuses
        return true;
    }
    void Leave() override { gl::MakeContextCurrent(previous_); }

private:
    std::unique_ptr<gl::GlContext> context_;
    gl::CurrentContextHandles previous_;
};

}  // namespace

// The mutex is taken in the initialiser list, before depth_ is read. After a failed entry the lock
// is still held until the scope ends, but depth_ is not raised.
GlBackend::Scope::Scope(GlBackend& backend, std::nothrow_t) : backend_(backend), lock_(backend.mutex_) {
    try {
        entered_ = backend_.depth_ > 0 || backend_.context_->Enter();
    } catch (const std::runtime_error&) {
        entered_ = false;
    }
    if (entered_) ++backend_.depth_;
}

// Once the delegated constructor has finished, a throw here runs the destructor, which releases
// the lock and skips Leave because entered_ is false.
GlBackend::Scope::Scope(GlBackend& backend) : Scope(backend, std::nothrow) {
    if (!entered_) throw std::runtime_error("the device's GL context cannot be made current");
}

GlBackend::Scope::~Scope() {
    // The body runs before lock_ is destroyed, so the context is released while the mutex is still
    // held and no other thread can enter in between.
    if (entered_ && --backend_.depth_ == 0) backend_.context_->Leave();
}

GlBackend::GlBackend(std::unique_ptr<gl::SharedContext> shared)
    : context_(shared ? std::move(shared) : std::make_unique<OwnContext>()) {
    const Scope scope(*this);
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Rows are packed without padding: GL's default alignment of 4 would read a 3-byte R8 row as 4
    // bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glCreateFramebuffers(1, &framebuffer_);
    glCreateVertexArrays(1, &vertexArray_);
    glCreateTextures(GL_TEXTURE_2D, 1, &zeroTexture_);
    glTextureStorage2D(zeroTexture_, 1, GL_RGBA8, 1, 1);
    const unsigned char zero[4] = {0, 0, 0, 0};
    // Fresh texture storage has undefined contents, so the zeros must be uploaded.
    glTextureSubImage2D(zeroTexture_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero);
}

GlBackend::~GlBackend() {
    const Scope scope(*this, std::nothrow);
    if (!scope.Entered()) {
        // The objects go with the context; only the handles are dropped.
        for (auto& [key, program] : programs_) program->Abandon();
        return;
    }
    // Cleared by hand because members are destroyed after this body, when the scope has already
    // left the context.
    programs_.clear();
    for (const auto& [key, sampler] : samplers_) glDeleteSamplers(1, &sampler);
    glDeleteTextures(1, &zeroTexture_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteFramebuffers(1, &framebuffer_);
}

GLuint GlBackend::Sampler(const SamplerDesc& desc) {
    // Descriptions that agree in these three fields share one GL sampler, so a further field that
    // affects sampling has to join the key.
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
    // A failed link is not stored, so the next call with the same pair links again and reports its
    // errors again. A returned program belongs to the map and lives as long as the backend.
    if (!program) return nullptr;
    return programs_.emplace(key, std::move(program)).first->second.get();
}

const GlProgram* GlBackend::ComputeProgram(const std::shared_ptr<const hlsl::GlslShader>& compute,
                                           std::string& errors) {
    // A compute program has no pixel stage, so its key cannot meet a draw's.
    const auto key = std::make_pair(compute.get(), static_cast<const hlsl::GlslShader*>(nullptr));
    if (const auto found = programs_.find(key); found != programs_.end()) return found->second.get();
    auto program = GlProgram::LinkCompute(*compute, errors);
    if (!program) return nullptr;
    return programs_.emplace(key, std::move(program)).first->second.get();
}

std::shared_ptr<GlBackend> LazyGlBackend::Get() {
    // The lock makes threads that arrive together share one backend; a second one would have its
    // own context and objects.
    const std::lock_guard lock(mutex_);
    if (!backend_) backend_ = std::make_shared<GlBackend>(std::move(shared_));
    return backend_;
}

}  // namespace vaxo::platform::d3d11
