/*
 * Holds the programs, textures and settings that persist between frames, so that a draw need not
 * create them anew. The pass objects stay null until GenerateTextureAndShaders fills them, and the
 * draw dereferences them unchecked, so that call comes first. Stereo, constants and the outer view
 * may then be changed between draws.
 */
#pragma once
// Everything the Direct3D 11 light-field renderer owns on the device, and its frame.
#include <memory>

#include "compositor/d3d11_graphics_utility.hpp"
#include "lfd/lfd_renderer_d3d11.hpp"
#include "shader_wrappers.hpp"
#include "xgl_dependent_shader_list.hpp"
#include "xgl_outer_view.hpp"
#include "xgl_texture_list.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {

class RendererCore {
public:
    explicit RendererCore(const D3d11RendererInit& init);

    void GenerateTextureAndShaders(const XglRendererParam& param);
    void SetXgl(const xr_compositor_if::XglShaderConstants& constants);
    // With stereo off, DrawXGLPlane takes the direct pass whatever the level asks for.
    void SetStereo(bool stereo) { stereo_ = stereo; }
    void UpdateOuterView(const D3d11RendererInit& init);
    void DrawXGLPlane(std::int32_t level, bool homographyEnabled, const LfdRendererD3d11::Homographies& homographies);

private:
    void SetDefaultViewport();
    bool FillsOutput(const d3d::ShaderResourceView* view) const;
    void RebuildOuterView();

    lfd_renderer::ShaderDependencies shaderDependencies_;
    XglVertexShaderSettings vertexShaderSettings_;
    // The chain writes into one of these two lists per frame: B for pass kind 2, A for the other
    // kinds.
    std::unique_ptr<XglTextureList> textureListA_;
    std::unique_ptr<XglTextureList> textureListB_;
    std::unique_ptr<ViewedTexture> splitLeft_;
    std::unique_ptr<ViewedTexture> splitRight_;
    std::unique_ptr<XglDependentShaderList> passList_;
    std::unique_ptr<generated::screen_VertexShader> screenVertexShader_;
    std::unique_ptr<generated::split_side_by_side_PixelShader> splitShader_;
    std::unique_ptr<d3d11_graphics_utility::QuadBuffer> quad_;
    std::unique_ptr<generated::xgl_PixelShader> xglShader_;
    std::unique_ptr<generated::ColourStepVariants<generated::xgl_plan_a_PixelShader>> planAShader_;
    std::unique_ptr<generated::ColourStepVariants<generated::xgl_plan_a_with_homography_PixelShader>>
        planAHomographyShader_;
    std::unique_ptr<d3d11_graphics_utility::RenderPipelineState> pipelineState_;
    std::unique_ptr<XglOuterView> outerView_;
    std::unique_ptr<d3d11_graphics_utility::PassProfiler> profiler_;
    // Starting values only; GenerateTextureAndShaders replaces both with the size in the draw
    // settings.
    std::int32_t outputWidth_ = 3840;
    std::int32_t outputHeight_ = 2160;
    std::unique_ptr<d3d11_graphics_utility::ReadonlyTexture> deconvLut_;
    std::unique_ptr<d3d11_graphics_utility::ReadonlyTexture> diffLut_;
    platform::RefPtr<d3d::SamplerState> sampler_;
    D3d11RendererInit init_;
    // Copied into the pass constants at the start of each draw, so a SetXgl call takes effect with
    // the next one.
    xr_compositor_if::XglShaderConstants xgl_;
    bool stereo_ = true;
};

}  // namespace vaxo::zorq::lfd_renderer_d3d11
