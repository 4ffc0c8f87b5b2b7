#pragma once
// The GL side of a Direct3D 12 device: its own core 4.5 context, made current only while the
// queue replays work (the caller's context restored after), and the GL objects draws reuse.
// Rows stay in Direct3D order in every GL texture (row 0 is the top); clip control with an
// upper-left origin and a 0..1 depth range makes GL rasterise in that same order, so no pass
// flips anything.
#include <epoxy/gl.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "platform/d3d12/d3d12.hpp"
#include "platform/gl/current_context.hpp"
#include "platform/gl/gl_context.hpp"
#include "platform/hlsl/glsl_translation.hpp"
#include "../d3d_gl/gl_program.hpp"

namespace vaxo::platform::d3d12 {

using d3d_gl::GlProgram;

class GlBackend {
public:
    // Serialises the threads that use the context: it can be current on one thread at a time.
    class Scope {
    public:
        explicit Scope(GlBackend& backend);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::unique_lock<std::recursive_mutex> lock_;
        gl::CurrentContextHandles previous_;
    };

    // Throws std::runtime_error when no GL 4.5 context can be made.
    GlBackend();
    ~GlBackend();
    GlBackend(const GlBackend&) = delete;
    GlBackend& operator=(const GlBackend&) = delete;

    const gl::GlContext& Context() const { return *context_; }
    GLuint Framebuffer() const { return framebuffer_; }
    GLuint VertexArray() const { return vertexArray_; }
    GLuint StreamBuffer() const { return streamBuffer_; }
    GLuint Sampler(const StaticSamplerDesc& desc);
    // Linked once per set of shaders; null with `errors` set when the driver refuses.
    const GlProgram* Program(const std::vector<std::shared_ptr<const hlsl::GlslShader>>& stages, std::string& errors);
    // Waits until the GL work issued so far has finished; false when the driver reports a failure.
    bool WaitForIdle();

private:
    std::recursive_mutex mutex_;
    std::unique_ptr<gl::GlContext> context_;
    GLuint framebuffer_ = 0, vertexArray_ = 0, streamBuffer_ = 0;
    std::map<std::tuple<int, int, int>, GLuint> samplers_;
    std::map<std::vector<const hlsl::GlslShader*>, std::unique_ptr<GlProgram>> programs_;
};

// Opens the GL side on first use, so a device that only runs CPU programs opens no context.
class LazyGlBackend {
public:
    // Null when no GL context can be made; `error` then says why.
    std::shared_ptr<GlBackend> Get(std::string* error = nullptr);
    // The GL side if it was opened already; never opens it.
    std::shared_ptr<GlBackend> IfOpen();

private:
    std::mutex mutex_;
    std::shared_ptr<GlBackend> backend_;
    std::string failure_;
};

}  // namespace vaxo::platform::d3d12
