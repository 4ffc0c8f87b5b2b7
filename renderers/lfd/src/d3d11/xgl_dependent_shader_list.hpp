#pragma once
// The passes of the XGL chain on Direct3D 11: each method runs one pass (or a fixed chain of
// them) from its input views into a texture of the current texture list and returns the
// shader-resource view of what it wrote, so that the renderer can wire the chain.
#include <array>
#include <memory>

#include "compositor/d3d11_graphics_utility.hpp"
#include "pass_blocks.hpp"
#include "shader_wrappers.hpp"
#include "xgl_texture_list.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {

using SRV = d3d::ShaderResourceView*;

struct StereoViews {
    SRV left = nullptr;
    SRV right = nullptr;
};
// The outputs of box-blur tags 1, 3, 5 and 7 of one side.
using BoxBlurLevels = std::array<SRV, 4>;
struct StereoBoxBlurs {
    BoxBlurLevels left{};
    BoxBlurLevels right{};
};
// The corrected weave's inputs t0-t12: colour/gamma of both eyes, their blur pyramids, the
// dark-region base (t10, only when the dark regions are corrected) and the two tables.
using FinalPassViews = std::array<SRV, 13>;

class XglDependentShaderList {
public:
    XglDependentShaderList(d3d::Device* device, XglTextureList* textureList,
                           d3d11_graphics_utility::PassProfiler* profiler);

    void Bind(const lfd_renderer::ShaderDependencies& dependencies, const XglVertexShaderSettings& settings);
    void SetXglTextureList(XglTextureList* textureList);
    void UnbindRenderTarget();
    void DrawQuad();
    void SetXglVertexShaderSettings();

    SRV Draw_colgamma(std::int32_t side, SRV in);
    SRV Draw_colgamma_with_homography(std::int32_t side, SRV in, const HomographyRows& homography);
    StereoViews DrawStereo_colgamma(SRV left, SRV right);
    SRV DispatchBoxBlur(std::int32_t side, xgl::BoxBlurParameter::Tag tag, SRV in);
    BoxBlurLevels DispatchBoxBlurAll(std::int32_t side, SRV in);
    StereoBoxBlurs DispatchStereo_BoxBlur(SRV left, SRV right);
    SRV DrawLUT_gray(SRV a, SRV b, SRV lut);
    SRV Dispatch_DRpre_gaussian5x5(SRV in);
    SRV Dispatch_DRpre_gray_laplacian(SRV a, SRV b);
    SRV Draw_DRpre_gaussian3x3(SRV in);
    SRV Draw_DRpre_diff(SRV in);
    SRV DrawBlend(SRV a, SRV b);
    SRV Draw_DR_gray_minmax(SRV a, SRV b, SRV c);
    SRV Draw_DR_pick_min(xgl::DR_pick_min_Parameter::Tag tag, SRV in);
    SRV DrawAll_DR_pick_min(SRV in);
    SRV Draw_DR_boxblur_min(SRV in);
    SRV Draw_DR_base_up(SRV in);
    FinalPassViews DrawFinalPassInputs(StereoViews colgamma, SRV diffLut, SRV deconvLut, bool darkRegions);

    const XglTextureList* TextureList() const { return textureList_; }

private:
    d3d::Device* device_;
    XglTextureList* textureList_;
    d3d11_graphics_utility::PassProfiler* profiler_;
    lfd_renderer::ShaderDependencies dependencies_;
    XglVertexShaderSettings vertexShaderSettings_;
    d3d11_graphics_utility::QuadBuffer quad_;
    generated::quad_VertexShader quadVertexShader_;
    generated::screen_VertexShader screenVertexShader_;
    generated::Boxblur_ComputeShader boxblur_;
    generated::DRpre_LUT_gray_PixelShader lutGray_;
    generated::DRpre_gaussian5x5_ComputeShader gaussian5x5_;
    generated::DRpre_blend_PixelShader blend_;
    generated::DRpre_gray_laplacian_ComputeShader grayLaplacian_;
    generated::DR_pick_min_PixelShader pickMin_;
    generated::DRpre_diff_PixelShader diff_;
    generated::DRpre_gaussian3x3_PixelShader gaussian3x3_;
    generated::DR_gray_minmax_PixelShader grayMinmax_;
    generated::DR_boxblur_min_PixelShader boxblurMin_;
    generated::DR_base_up_PixelShader baseUp_;
    generated::ColourStepVariants<generated::colgamma_PixelShader> colgamma_;
    generated::ColourStepVariants<generated::colgamma_with_homography_PixelShader> colgammaWithHomography_;
    platform::RefPtr<d3d::SamplerState> pointSampler_;
    platform::RefPtr<d3d::SamplerState> linearSampler_;
};

// The two 256 x 256 lookup textures of the final pass.
std::unique_ptr<d3d11_graphics_utility::ReadonlyTexture> Create_deconv_lut(
    d3d::Device* device, const xr_compositor_if::XglRendererParameters& param);
std::unique_ptr<d3d11_graphics_utility::ReadonlyTexture> Create_lut_diff(
    d3d::Device* device, const xr_compositor_if::XglRendererParameters& param);

}  // namespace vaxo::zorq::lfd_renderer_d3d11
