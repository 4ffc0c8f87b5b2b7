/*
 * Runs the intermediate passes that prepare the inputs of the final pass. Bind and
 * SetXglTextureList fix the constants, sizes and target textures first; the passes then read that
 * shared state. A pass takes shader-resource views, writes a texture from the current list and
 * returns the view through which the next pass reads it, so the order of calls follows the data.
 * Colour conversion comes first for each eye, and DrawFinalPassInputs continues from its results
 * with the blurs and, if asked, the dark-region chain. The two lookup tables are built on the CPU
 * by free functions.
 */
#include "xgl_dependent_shader_list.hpp"
#include "immediate_context.hpp"

#include <cstring>
#include <string>

#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {
namespace {

namespace util = d3d11_graphics_utility;
using chrome_tracing_profiler::TraceScope;
using xgl::BoxBlurParameter;
using xgl::DR_pick_min_Parameter;

constexpr std::string_view kShaderListClass = "XglDependentShaderList::";

// The profiler scope of a scoped pass, named after the pass's fully qualified method.
util::PassProfiler::Scope PassScope(util::PassProfiler* profiler, std::string_view method) {
    return profiler->BeginScope("vaxo::zorq::lfd_renderer_d3d11::XglDependentShaderList::" + std::string(method));
}

// The colour rows begin at word 28 of the constants and are copied as raw bytes, so a change to
// either layout must keep that offset and size in step.
ColourRows ColourRowsOf(const lfd_renderer::XglBlock& block) {
    ColourRows rows;
    std::memcpy(rows.data(), block.constants.words.data() + 28, sizeof rows);
    return rows;
}

}  // namespace

// Every program is compiled here, the two colour passes in two variants each, so an HLSL error
// shows up at construction and not in the middle of a frame. The texture list and the profiler are
// borrowed and must outlive their use here.
XglDependentShaderList::XglDependentShaderList(d3d::Device* device, XglTextureList* textureList,
                                               util::PassProfiler* profiler)
    : device_(device),
      textureList_(textureList),
      profiler_(profiler),
      quad_(device),
      quadVertexShader_(device),
      screenVertexShader_(device),
      boxblur_(device),
      lutGray_(device),
      gaussian5x5_(device),
      blend_(device),
      grayLaplacian_(device),
      pickMin_(device),
      diff_(device),
      gaussian3x3_(device),
      grayMinmax_(device),
      boxblurMin_(device),
      baseUp_(device),
      colgamma_(device),
      colgammaWithHomography_(device) {
    TraceScope trace(kShaderListClass, "XglDependentShaderList");
    util::CreateSamplerState(device_, pointSampler_);
    // Draw_DR_boxblur_min reads through this linear sampler; the other pixel passes use the point
    // sampler. Clamping keeps reads beyond the border on the edge texel.
    d3d::SamplerDesc linear;
    linear.filter = d3d::Filter::MinMagMipLinear;
    linear.addressU = linear.addressV = linear.addressW = d3d::TextureAddressMode::Clamp;
    linear.comparisonFunc = d3d::ComparisonFunc::Always;
    util::ThrowIfFailed(device_->CreateSamplerState(linear, linearSampler_));
}

void XglDependentShaderList::Bind(const lfd_renderer::ShaderDependencies& dependencies,
                                  const XglVertexShaderSettings& settings) {
    TraceScope trace(kShaderListClass, "Bind");
    // Both records are copied, so later changes by the caller reach the passes only through
    // another Bind. Call it before the first pass of a frame.
    dependencies_ = dependencies;
    vertexShaderSettings_ = settings;
}

void XglDependentShaderList::SetXglTextureList(XglTextureList* textureList) {
    TraceScope trace(kShaderListClass, "SetXglTextureList");
    // Passes look up their targets when they run, so the switch affects those that follow; views
    // already returned still point into the previous list.
    textureList_ = textureList;
}

void XglDependentShaderList::UnbindRenderTarget() {
    TraceScope trace(kShaderListClass, "UnbindRenderTarget");
    // A texture still bound as a target cannot be read: Direct3D 11 binds null in place of such an
    // input. The pixel passes call this after drawing so that their result can be the next input.
    d3d::RenderTargetView* none = nullptr;
    ContextOf(device_)->OMSetRenderTargets(1, &none, nullptr);
}

void XglDependentShaderList::DrawQuad() {
    TraceScope trace(kShaderListClass, "DrawQuad");
    // Sets only the vertex stage and draws two triangles. The caller provides the pixel program,
    // the target and the viewport, which is how the split can draw with a doubled one.
    quadVertexShader_.Bind(quad_);
    ContextOf(device_)->Draw(6, 0);
}

void XglDependentShaderList::SetXglVertexShaderSettings() {
    TraceScope trace(kShaderListClass, "SetXglVertexShaderSettings");
    util::SetViewport(device_, vertexShaderSettings_.width, vertexShaderSettings_.height);
}

SRV XglDependentShaderList::Draw_colgamma(std::int32_t side, SRV in) {
    TraceScope trace(kShaderListClass, "Draw_colgamma");
    util::SetViewport(device_, vertexShaderSettings_.width, vertexShaderSettings_.height);
    // Side 0 goes to the left texture, any other value to the right, so the two eyes do not
    // overwrite each other.
    const RenderConnector out = textureList_->GetConnector(side == 0 ? kColgammaLeft : kColgammaRight);
    generated::colgamma_PixelShader::Parameters p;
    // The first flag is the inverse of the vertex setting: 0 becomes 1, and any other value 0.
    p.constants = {ColourRowsOf(dependencies_.xglBlock), PassFlags{vertexShaderSettings_.flag == 0 ? 1 : 0, 0, 0, 0}};
    p.resources = {in};
    p.target = out.output;
    p.sampler = pointSampler_.get();
    colgamma_.For(dependencies_.xglBlock.constants).Bind(p);
    DrawQuad();
    UnbindRenderTarget();
    return out.input;
}

SRV XglDependentShaderList::Draw_colgamma_with_homography(std::int32_t side, SRV in, const HomographyRows& homography) {
    TraceScope trace(kShaderListClass, "Draw_colgamma_with_homography");
    util::SetViewport(device_, vertexShaderSettings_.width, vertexShaderSettings_.height);
    const RenderConnector out = textureList_->GetConnector(side == 0 ? kColgammaLeft : kColgammaRight);
    ColourRows rows = ColourRowsOf(dependencies_.xglBlock);
    // Clears the last element in this local copy only; the rows in dependencies_ stay as bound for
    // other passes.
    rows.back() = 0;
    generated::colgamma_with_homography_PixelShader::Parameters p;
    // Both entries get the matrix of the eye being drawn, so the program finds it whichever entry
    // it reads.
    p.constants = {rows, std::int32_t{vertexShaderSettings_.flag == 0 ? 1 : 0}, EyeHomography{homography, homography}};
    p.resources = {in};
    p.target = out.output;
    p.sampler = pointSampler_.get();
    colgammaWithHomography_.For(dependencies_.xglBlock.constants).Bind(p);
    DrawQuad();
    UnbindRenderTarget();
    return out.input;
}

StereoViews XglDependentShaderList::DrawStereo_colgamma(SRV left, SRV right) {
    TraceScope trace(kShaderListClass, "DrawStereo_colgamma");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "DrawStereo_colgamma");
    StereoViews out;
    out.left = Draw_colgamma(0, left);
    out.right = Draw_colgamma(1, right);
    return out;
}

SRV XglDependentShaderList::DispatchBoxBlur(std::int32_t side, BoxBlurParameter::Tag tag, SRV in) {
    TraceScope trace(kShaderListClass, "DispatchBoxBlur");
    const BoxBlurParameter& b = MapAt(dependencies_.boxBlurParameters, tag);
    const ImageConnector out = textureList_->GetConnector(side, tag);
    generated::Boxblur_ComputeShader::Parameters p;
    p.groups = {std::uint32_t(b.groupsX), std::uint32_t(b.groupsY), std::uint32_t(b.groupsZ)};
    p.constants = {BoxBlurConstants{b.resizeFactor, b.boxSize, b.outputWidth, b.outputHeight}};
    p.resources = {in};
    p.output = out.output;
    boxblur_.Dispatch(p);
    // The output view has to go before the next pass reads this texture; otherwise Direct3D 11
    // would bind null as its input.
    boxblur_.Unbind();
    return out.input;
}

BoxBlurLevels XglDependentShaderList::DispatchBoxBlurAll(std::int32_t side, SRV in) {
    TraceScope trace(kShaderListClass, "DispatchBoxBlurAll");
    BoxBlurLevels levels{};
    SRV level = in;
    // Each stage runs two passes, each fed by the one before, and keeps the second result: stage 0
    // uses tags 0 and 1, stage 3 tags 6 and 7. Eight dispatches thus leave four levels.
    for (std::int32_t stage = 0; stage < 4; ++stage) {
        level = DispatchBoxBlur(side, static_cast<BoxBlurParameter::Tag>(2 * stage), level);
        level = DispatchBoxBlur(side, static_cast<BoxBlurParameter::Tag>(2 * stage + 1), level);
        levels[std::size_t(stage)] = level;
    }
    return levels;
}

StereoBoxBlurs XglDependentShaderList::DispatchStereo_BoxBlur(SRV left, SRV right) {
    TraceScope trace(kShaderListClass, "DispatchStereo_BoxBlur");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "DispatchStereo_BoxBlur");
    StereoBoxBlurs out;
    out.left = DispatchBoxBlurAll(0, left);
    out.right = DispatchBoxBlurAll(1, right);
    return out;
}

// Sets no viewport: it draws with the panel-sized one from the colour pass, which the compute
// passes in between do not change.
SRV XglDependentShaderList::DrawLUT_gray(SRV a, SRV b, SRV lut) {
    TraceScope trace(kShaderListClass, "DrawLUT_gray");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "DrawLUT_gray");
    const RenderConnector out = textureList_->GetConnector(kLutGray);
    generated::DRpre_LUT_gray_PixelShader::Parameters p;
    p.resources = {a, b, lut};
    p.target = out.output;
    p.sampler = pointSampler_.get();
    lutGray_.Bind(p);
    DrawQuad();
    UnbindRenderTarget();
    return out.input;
}

SRV XglDependentShaderList::Dispatch_DRpre_gaussian5x5(SRV in) {
    TraceScope trace(kShaderListClass, "Dispatch_DRpre_gaussian5x5");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "Dispatch_DRpre_gaussian5x5");
    const ImageConnector out = textureList_->GetConnector(kGaussian5x5);
    generated::DRpre_gaussian5x5_ComputeShader::Parameters p;
    p.groups = dependencies_.imageGroups;
    p.constants = {dependencies_.gaussian5x5};
    p.resources = {in};
    p.output = out.output;
    gaussian5x5_.Dispatch(p);
    gaussian5x5_.Unbind();
    return out.input;
}

SRV XglDependentShaderList::Dispatch_DRpre_gray_laplacian(SRV a, SRV b) {
    TraceScope trace(kShaderListClass, "Dispatch_DRpre_gray_laplacian");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "Dispatch_DRpre_gray_laplacian");
    const ImageConnector out = textureList_->GetConnector(kGrayLaplacian);
    generated::DRpre_gray_laplacian_ComputeShader::Parameters p;
    p.groups = dependencies_.imageGroups;
    p.constants = {dependencies_.laplacianKernel};
    // Both eyes go in and one image comes out, so from here this branch has a single image rather
    // than one per eye.
    p.resources = {a, b};
    p.output = out.output;
    grayLaplacian_.Dispatch(p);
    grayLaplacian_.Unbind();
    return out.input;
}

SRV XglDependentShaderList::Draw_DRpre_gaussian3x3(SRV in) {
    TraceScope trace(kShaderListClass, "Draw_DRpre_gaussian3x3");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "Draw_DRpre_gaussian3x3");
    const RenderConnector out = textureList_->GetConnector(kGaussian3x3);
    generated::DRpre_gaussian3x3_PixelShader::Parameters p;
    p.constants = {dependencies_.gaussian3x3};
    p.resources = {in};
    p.target = out.output;
    p.sampler = pointSampler_.get();
    gaussian3x3_.Bind(p);
    DrawQuad();
    UnbindRenderTarget();
    return out.input;
}

SRV XglDependentShaderList::Draw_DRpre_diff(SRV in) {
    TraceScope trace(kShaderListClass, "Draw_DRpre_diff");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "Draw_DRpre_diff");
    const RenderConnector out = textureList_->GetConnector(kDiff);
    generated::DRpre_diff_PixelShader::Parameters p;
    p.resources = {in};
    p.target = out.output;
    p.sampler = pointSampler_.get();
    diff_.Bind(p);
    DrawQuad();
    UnbindRenderTarget();
    return out.input;
}

SRV XglDependentShaderList::DrawBlend(SRV a, SRV b) {
    TraceScope trace(kShaderListClass, "DrawBlend");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "DrawBlend");
    const RenderConnector out = textureList_->GetConnector(kBlend);
    generated::DRpre_blend_PixelShader::Parameters p;
    p.constants = {dependencies_.blendConstants};
    p.resources = {a, b};
    p.target = out.output;
    p.sampler = pointSampler_.get();
    blend_.Bind(p);
    DrawQuad();
    UnbindRenderTarget();
    return out.input;
}

SRV XglDependentShaderList::Draw_DR_gray_minmax(SRV a, SRV b, SRV c) {
    TraceScope trace(kShaderListClass, "Draw_DR_gray_minmax");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "Draw_DR_gray_minmax");
    const RenderConnector out = textureList_->GetConnector(kGrayMinmax);
    generated::DR_gray_minmax_PixelShader::Parameters p;
    p.constants = {dependencies_.minmaxConstants};
    p.resources = {a, b, c};
    p.target = out.output;
    p.sampler = pointSampler_.get();
    grayMinmax_.Bind(p);
    DrawQuad();
    UnbindRenderTarget();
    return out.input;
}

SRV XglDependentShaderList::Draw_DR_pick_min(DR_pick_min_Parameter::Tag tag, SRV in) {
    TraceScope trace(kShaderListClass, "Draw_DR_pick_min");
    const DR_pick_min_Parameter& m = MapAt(dependencies_.pickMinParameters, tag);
    const RenderConnector out = textureList_->GetPickMinConnector(tag);
    generated::DR_pick_min_PixelShader::Parameters p;
    p.constants = {PickMinConstants{m.doubleWidth, m.doubleHeight, m.firstValue, m.secondValue}};
    p.resources = {in};
    p.target = out.output;
    p.sampler = pointSampler_.get();
    pickMin_.Bind(p);
    // This level has its own target size, so the viewport is set to it for one draw and then
    // returned to the panel size, on which the following passes rely.
    util::SetViewport(device_, m.width2, m.height2);
    DrawQuad();
    SetXglVertexShaderSettings();
    UnbindRenderTarget();
    return out.input;
}

SRV XglDependentShaderList::DrawAll_DR_pick_min(SRV in) {
    TraceScope trace(kShaderListClass, "DrawAll_DR_pick_min");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "DrawAll_DR_pick_min");
    SRV level = in;
    // Each level reads the one before it, tags 0 to 3 in order, and only the last result is handed
    // on.
    for (std::int32_t t = 0; t < 4; ++t) level = Draw_DR_pick_min(static_cast<DR_pick_min_Parameter::Tag>(t), level);
    return level;
}

SRV XglDependentShaderList::Draw_DR_boxblur_min(SRV in) {
    TraceScope trace(kShaderListClass, "Draw_DR_boxblur_min");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "Draw_DR_boxblur_min");
    const auto& reduced = dependencies_.boxblurMinConstants;
    // The vertex program gets the reduced size while the viewport stays at panel size. DrawQuad
    // would bind the plain quad program over it, so the draw is issued directly.
    screenVertexShader_.Bind({&quad_, {reduced.width, reduced.height, vertexShaderSettings_.flag}});
    const RenderConnector out = textureList_->GetConnector(kBoxblurMin);
    generated::DR_boxblur_min_PixelShader::Parameters p;
    p.constants = {reduced};
    p.resources = {in};
    p.target = out.output;
    p.sampler = linearSampler_.get();
    boxblurMin_.Bind(p);
    util::SetViewport(device_, vertexShaderSettings_.width, vertexShaderSettings_.height);
    ContextOf(device_)->Draw(6, 0);
    SetXglVertexShaderSettings();
    UnbindRenderTarget();
    return out.input;
}

SRV XglDependentShaderList::Draw_DR_base_up(SRV in) {
    TraceScope trace(kShaderListClass, "Draw_DR_base_up");
    [[maybe_unused]] const auto scope = PassScope(profiler_, "Draw_DR_base_up");
    const RenderConnector out = textureList_->GetConnector(kBaseUp);
    generated::DR_base_up_PixelShader::Parameters p;
    p.resources = {in};
    p.target = out.output;
    p.sampler = pointSampler_.get();
    baseUp_.Bind(p);
    DrawQuad();
    UnbindRenderTarget();
    return out.input;
}

std::unique_ptr<util::ReadonlyTexture> Create_deconv_lut(d3d::Device* device,
                                                         const xr_compositor_if::XglRendererParameters& param) {
    TraceScope trace("Create_deconv_lut");
    const xgl::XglParameterBuilder builder{xgl::LutBuilderParameters::FromDrawSettings(param.drawSettings)};
    const std::vector<std::uint8_t> table = builder.Build();
    // The format has to match the table's element: one byte per texel, which a program reads as 0
    // to 1, so 255 gives 1.0.
    return util::ReadonlyTextureBuilder{device, xgl::kLutSide, xgl::kLutSide, platform::dxgi::Format::R8Unorm}.Build(
        table.data());
}

std::unique_ptr<util::ReadonlyTexture> Create_lut_diff(d3d::Device* device,
                                                       const xr_compositor_if::XglRendererParameters& param) {
    TraceScope trace("Create_lut_diff");
    const xgl::XglAndDRpre_LUT_gray_ParameterBuilder builder{
        xgl::LutBuilderParameters::FromDrawSettings(param.drawSettings)};
    const std::vector<float> table = builder.Build();
    // Four-byte floats here, read unscaled. This table is used twice in a frame with dark regions:
    // by DrawLUT_gray and again in the final pass.
    return util::ReadonlyTextureBuilder{device, xgl::kLutSide, xgl::kLutSide, platform::dxgi::Format::R32Float}.Build(
        table.data());
}

FinalPassViews XglDependentShaderList::DrawFinalPassInputs(StereoViews colgamma, SRV diffLut, SRV deconvLut,
                                                           bool darkRegions) {
    const StereoBoxBlurs blurs = DispatchStereo_BoxBlur(colgamma.left, colgamma.right);
    // All slots start as null, so slot 10 stays null without dark regions; in Direct3D 11 reads
    // from an empty slot return zero.
    FinalPassViews views{};
    views[0] = colgamma.left;
    views[1] = colgamma.right;
    for (std::size_t i = 0; i < 4; ++i) {
        // Left levels fill slots 2 to 5 and right levels 6 to 9; i = 3 writes slots 5 and 9.
        views[2 + i] = blurs.left[i];
        views[6 + i] = blurs.right[i];
    }
    views[11] = diffLut;
    views[12] = deconvLut;
    // Two branches start from the colour images: table lookup then 5x5 smoothing, and Laplacian,
    // 3x3 smoothing then difference. DrawBlend joins them, so both must be issued before it; the
    // minmax pass then reads the colour images again beside the blend.
    if (darkRegions) {
        const SRV lut = DrawLUT_gray(colgamma.left, colgamma.right, diffLut);
        const SRV g5 = Dispatch_DRpre_gaussian5x5(lut);
        const SRV lap = Dispatch_DRpre_gray_laplacian(colgamma.left, colgamma.right);
        const SRV g3 = Draw_DRpre_gaussian3x3(lap);
        const SRV diff = Draw_DRpre_diff(g3);
        const SRV mix = DrawBlend(g5, diff);
        const SRV minmax = Draw_DR_gray_minmax(colgamma.left, colgamma.right, mix);
        const SRV pick = DrawAll_DR_pick_min(minmax);
        views[10] = Draw_DR_base_up(Draw_DR_boxblur_min(pick));
    }
    return views;
}

}  // namespace vaxo::zorq::lfd_renderer_d3d11
