/*
 * Draws the side-by-side texture into the target texture with OpenGL, through a framebuffer that
 * exists only for the draw. The renderer wraps construction, drawing and destruction of the core
 * in a GlStateGuard, because each of them changes the context's bindings. The core owns the quad,
 * programs, pipeline and sampler, but holds the two textures only by name, so they must stay alive
 * while it draws. A GL context must be current for each of these steps.
 */
#include <epoxy/gl.h>

#include <memory>

#include "colour_constants.hpp"
#include "compositor/gl_state_guard.hpp"
#include "compositor/opengl_graphics_utility.hpp"
#include "deviceless_fragment_program.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "others/deviceless_renderers.hpp"

namespace vaxo::zorq::deviceless_renderer {

namespace {

namespace gl_util = opengl_graphics_utility;
using chrome_tracing_profiler::TraceScope;
using xr_compositor_if::DevicelessDrawFlags;
using xr_compositor_if::OpenglTexturePair;
using renderer_parts::ColourConstants;
using renderer_parts::ColourConstantsFrom;

class RendererCore {
public:
    RendererCore(const OpenglTexturePair& textures, const ConstantBufferParam& setup)
        : sideBySide_(textures.texture), target_(textures.renderTarget), setup_(setup) {
        TraceScope scope("RendererCore::", "RendererCore");
        TraceScope resources("RendererCore::", "CreateRenderResouces");
        if (firstCreation_) {
            sampler_ = gl_util::CreateNearestClampSampler();
            firstCreation_ = false;
        }
        width_ = setup_.width;
        height_ = setup_.height;
    }
    // The sampler is a bare GL name and needs deleting here; the other GL helpers are members with
    // destructors of their own.
    ~RendererCore() { glDeleteSamplers(1, &sampler_); }
    RendererCore(const RendererCore&) = delete;
    RendererCore& operator=(const RendererCore&) = delete;

    void DrawQuad() {
        TraceScope scope("RendererCore::", "DrawQuad");
        // The stages are emptied before and after the draw, so the pipeline starts without
        // programs from an earlier use.
        pipeline_.ClearStages();
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        // Has to come before the fragment program's Bind, which attaches the target to whichever
        // framebuffer is bound.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        vertexShader_.Bind({&pipeline_, indices_.Name(), quad_.GetVertexBuffer(), quad_.GetVertexArray(),
                            {width_, height_}});
        // Worked out from the stored setup on each draw. A local is enough, since Bind copies it
        // into a uniform buffer before returning.
        const ColourConstants colour = ColourConstantsFrom(setup_);
        fragmentProgram_.Bind({&pipeline_, &colour, 0, sideBySide_, sampler_, target_});
        {
            TraceScope viewport("RendererCore::", "SetDefaultViewport");
            glViewport(0, 0, width_, height_);
        }
        // The null pointer is an offset of 0 into the bound index buffer, not a client-side array.
        glDrawElements(GL_TRIANGLES, gl_util::QuadIndexBuffer::GetCount(), GL_UNSIGNED_INT, nullptr);
        pipeline_.ClearStages();
        // Detaching acts on the bound framebuffer, so it must happen before framebuffer 0 is
        // bound.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
    }

private:
    std::int32_t width_ = 3840;
    std::int32_t height_ = 2160;
    GLuint sideBySide_;
    GLuint target_;
    ConstantBufferParam setup_;
    gl_util::QuadIndexBuffer indices_;
    gl_util::QuadVertexArray quad_;
    gl_util::ScreenVertexShader vertexShader_;
    DevicelessFragmentProgram fragmentProgram_;
    gl_util::ProgramPipeline pipeline_;
    GLuint sampler_ = 0;
    bool firstCreation_ = true;
};

class DevicelessRendererOpengl final : public xr_compositor_if::DevicelessRendererOpengl {
public:
    DevicelessRendererOpengl(const OpenglTexturePair& textures, const ConstantBufferParam& setup) {
        TraceScope scope("DevicelessRendererOpengl::", "RendererOpengl");
        // Lives until the constructor ends, so it also covers the bindings changed while the core
        // creates its objects.
        const opengl_graphics_utility::GlStateGuard applicationState;
        core_ = std::make_unique<RendererCore>(textures, setup);
    }
    ~DevicelessRendererOpengl() override {
        TraceScope scope("DevicelessRendererOpengl::", "~RendererOpengl");
        const opengl_graphics_utility::GlStateGuard applicationState;
        // Without this explicit reset the core would be destroyed after the destructor's body,
        // when the guard has already gone, and its GL calls would fall outside the guard.
        core_.reset();
    }
    // The flags do not change what this renderer draws.
    void Bind(const DevicelessDrawFlags&) override { TraceScope scope("DevicelessRendererOpengl::", "Bind"); }
    void Draw() override {
        TraceScope scope("DevicelessRendererOpengl::", "Draw");
        // Declared ahead of the draw, so the state is captured before DrawQuad touches it.
        const opengl_graphics_utility::GlStateGuard applicationState;
        core_->DrawQuad();
    }

private:
    std::unique_ptr<RendererCore> core_;
};

}  // namespace

std::unique_ptr<xr_compositor_if::DevicelessRendererOpengl> CreateDevicelessRendererOpengl(
    const OpenglTexturePair& textures, const ConstantBufferParam& setup) {
    return std::make_unique<DevicelessRendererOpengl>(textures, setup);
}

}  // namespace vaxo::zorq::deviceless_renderer
