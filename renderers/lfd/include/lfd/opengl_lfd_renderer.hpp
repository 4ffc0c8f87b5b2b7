#pragma once
// The OpenGL light-field renderer of the MORV-A1 compositor: weaves the application's eye
// textures into its target texture on the application's current context, through the XGL chain
// that the crosstalk-correction level selects. Construction, a frame and destruction each put
// the application's GL state back as they found it.
#include <epoxy/gl.h>

#include <array>
#include <memory>

#include "compositor/opengl_graphics_utility.hpp"
#include "compositor/renderer_interfaces.hpp"
#include "lfd/opengl_pass_programs.hpp"
#include "lfd/opengl_xgl_pass_list.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {

using xr_compositor_if::OpenglRendererInput;
using xr_compositor_if::XglRendererParameters;
using xr_compositor_if::XglShaderConstants;

class RendererCore {
public:
    RendererCore(const OpenglRendererInput& init, const XglRendererParameters& param);
    ~RendererCore();
    RendererCore(const RendererCore&) = delete;
    RendererCore& operator=(const RendererCore&) = delete;

    void SetXgl(const XglShaderConstants& constants);
    void SetMono(bool mono) { mono_ = mono; }
    bool Mono() const { return mono_; }
    // homography: the two eye homographies, used only when homographyEnabled is set.
    void DrawQuad(std::int32_t level, bool homographyEnabled, const std::array<std::array<float, 4>, 6>& homography);

    const ShaderDependencies& Dependencies() const { return dependencies_; }
    const XglTextureList& TextureList(int which) const { return which == 1 ? *textureList1_ : *textureList2_; }
    const XglDependentShaderList& PassList() const { return *passList_; }

private:
    void CreateRenderResouces(GLsizei width, GLsizei height);
    void SetDefaultViewport();
    void DrawFinal(const PassProgramObject& program, std::initializer_list<std::span<const std::byte>> blocks,
                   std::initializer_list<GLuint> inputs);

    GLsizei width_ = 3840;
    GLsizei height_ = 2160;
    OpenglRendererInput init_;
    gl_util::QuadIndexBuffer indexBuffer_;
    gl_util::QuadVertexArray vertexArray_;
    gl_util::ProgramPipeline pipeline_;
    GLuint sampler_ = 0;
    ShaderDependencies dependencies_;
    QuadBinding quad_;
    std::unique_ptr<XglTextureList> textureList1_;
    std::unique_ptr<XglTextureList> textureList2_;
    std::unique_ptr<XglDependentShaderList> passList_;
    std::unique_ptr<gl_util::ScreenVertexShader> screenVertex_;
    std::unique_ptr<PassProgramObject> xgl_, split_;
    // By colour step.
    std::array<std::unique_ptr<PassProgramObject>, 2> xglPlanA_, xglPlanAWithHomography_;
    xgl::XglDrawSettings settings_;
    GLuint deconvLut_ = 0;
    GLuint lutDiff_ = 0;
    bool mono_ = false;
};

class LfdRendererOpengl final : public xr_compositor_if::LfdRendererOpengl {
public:
    LfdRendererOpengl(const OpenglRendererInput& init, const XglRendererParameters& param);
    ~LfdRendererOpengl() override;

    void SetXgl(const XglShaderConstants& constants) override;
    void SetCrosstalkCompensationParams(std::int32_t level) override;
    void EnableStereo() override { core_->SetMono(false); }
    void DisableStereo() override { core_->SetMono(true); }
    void Draw() override;

    const RendererCore& Core() const { return *core_; }

private:
    std::int32_t level_ = 0;
    bool homographyEnabled_ = false;  // no setter: the compositor never warps on OpenGL
    std::array<std::array<float, 4>, 6> homography_{};
    std::unique_ptr<RendererCore> core_;
};

std::unique_ptr<xr_compositor_if::LfdRendererOpengl> CreateLfdRendererOpengl(const OpenglRendererInput& init,
                                                                             const XglRendererParameters& param);

}  // namespace vaxo::zorq::lfd_renderer_opengl
