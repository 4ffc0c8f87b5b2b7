#pragma once
// The GL side of a Direct3D 11 device: its own core 4.5 context (made current only while the
// layer works, the caller's context restored after), and the GL objects the draws reuse.
// Rows stay in Direct3D order in every GL texture (row 0 is the top); clip control with an
// upper-left origin and a 0..1 depth range makes GL rasterise in that same order, so neither
// sampling nor rendering needs a flip anywhere else.
#include <epoxy/gl.h>

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <utility>

#include "platform/gl/current_context.hpp"
#include "platform/gl/gl_context.hpp"
#include "platform/gl/shared_context.hpp"
#include "platform/hlsl/glsl_translation.hpp"
#include "../d3d_gl/gl_program.hpp"

namespace vaxo::platform::d3d11 {

using d3d_gl::GlProgram;

struct SamplerDesc;

class GlBackend {
public:
    // Scopes nest, and one thread at a time holds the context: a context can be current on
    // only one thread, and resources of one device are used from several.
    // Throws std::runtime_error when the context cannot be made current. Destructors use the
    // nothrow form and skip their GL work when it is not entered (an application's window, in
    // whose share group the device works, may be gone by then).
    class Scope {
    public:
        explicit Scope(GlBackend& backend);
        Scope(GlBackend& backend, std::nothrow_t);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        bool Entered() const { return entered_; }

    private:
        GlBackend& backend_;
        std::unique_lock<std::recursive_mutex> lock_;
        bool entered_ = false;
    };

    // `shared` is a context in an application's share group; null opens the device's own
    // surfaceless context.
    explicit GlBackend(std::unique_ptr<gl::SharedContext> shared);
    ~GlBackend();
    GlBackend(const GlBackend&) = delete;
    GlBackend& operator=(const GlBackend&) = delete;

    // The context the device works in, for what draws into windows.
    gl::SharedContext& Context() { return *context_; }
    GLuint Framebuffer() const { return framebuffer_; }
    GLuint VertexArray() const { return vertexArray_; }
    // Bound where a stage has no view: Direct3D reads an unbound view as all zeros, GL's
    // texture 0 as opaque black.
    GLuint ZeroTexture() const { return zeroTexture_; }
    GLuint Sampler(const SamplerDesc& desc);
    // Linked once per pair of shaders; null with `errors` set when the driver refuses.
    const GlProgram* Program(const std::shared_ptr<const hlsl::GlslShader>& vertex,
                             const std::shared_ptr<const hlsl::GlslShader>& pixel, std::string& errors);
    const GlProgram* ComputeProgram(const std::shared_ptr<const hlsl::GlslShader>& compute, std::string& errors);

private:
    std::recursive_mutex mutex_;
    std::unique_ptr<gl::SharedContext> context_;
    int depth_ = 0;  // nested scopes on the thread holding the mutex
    GLuint framebuffer_ = 0, vertexArray_ = 0, zeroTexture_ = 0;
    std::map<std::tuple<int, int, int>, GLuint> samplers_;
    std::map<std::pair<const hlsl::GlslShader*, const hlsl::GlslShader*>, std::unique_ptr<GlProgram>> programs_;
};

// Opens the GL side on first use, so a device that never draws on GL never opens a context.
class LazyGlBackend {
public:
    explicit LazyGlBackend(std::unique_ptr<gl::SharedContext> shared) : shared_(std::move(shared)) {}
    // Throws std::runtime_error when no GL 4.5 context can be made.
    std::shared_ptr<GlBackend> Get();

private:
    std::mutex mutex_;
    std::unique_ptr<gl::SharedContext> shared_;
    std::shared_ptr<GlBackend> backend_;
};

}  // namespace vaxo::platform::d3d11
