/*
 * Draws the light-field output for one frame on Direct3D 11, either with a single direct pass or
 * through a chain of intermediate passes that ends in a final one. GenerateTextureAndShaders has
 * to run before the first DrawXGLPlane, because it creates the programs, textures and sampler that
 * the draw dereferences. SetXgl, SetStereo and UpdateOuterView change stored state that the next
 * draw picks up. DrawXGLPlane first settles where the two eye images come from, then picks the
 * route from the level and the stereo switch.
 */
#include "renderer_core.hpp"
#include "immediate_context.hpp"

#include <cstring>
#include <stdexcept>

#include "device_context_cache.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {
namespace {

namespace util = d3d11_graphics_utility;
using chrome_tracing_profiler::TraceScope;
using platform::dxgi::Format;

constexpr std::string_view kClass = "RendererCore::";

const D3d11RendererInit& RequireDevice(const D3d11RendererInit& init) {
    if (init.device == nullptr) throw std::runtime_error("The Direct3D 11 device is null.");
    return init;
}

}  // namespace

RendererCore::RendererCore(const D3d11RendererInit& init) : init_(RequireDevice(init)) {
    TraceScope trace(kClass, "RendererCore");
}

void RendererCore::GenerateTextureAndShaders(const XglRendererParam& param) {
    TraceScope trace(kClass, "GenerateTextureAndShaders");
    d3d::Device* device = init_.device;
    const std::int32_t width = param.drawSettings.width, height = param.drawSettings.height;
    // passList_ doubles as the mark that the device objects exist. The first call builds them; a
    // later call skips this block and only refreshes the output size, the constants and the outer
    // view.
    if (!passList_) {
        profiler_ = std::make_unique<util::PassProfiler>(device);
        pipelineState_ = std::make_unique<util::RenderPipelineState>(device);
        // The pass settings, intermediate textures and vertex settings all follow the panel size
        // of the record, so that every pass of the chain agrees on it.
        shaderDependencies_ = lfd_renderer::MakeShaderDependencies(param, width, height);
        vertexShaderSettings_ = {width, height, init_.submitOption != 0 ? 1 : 0};
        const TextureRequest request{device, width, height, Format::R8G8B8A8Unorm, false};
        splitLeft_ = request.Build();
        splitRight_ = request.Build();
        textureListA_ = std::make_unique<XglTextureList>(shaderDependencies_, request, 1);
        textureListB_ = std::make_unique<XglTextureList>(shaderDependencies_, request, 0);
        passList_ = std::make_unique<XglDependentShaderList>(device, textureListA_.get(), profiler_.get());
        screenVertexShader_ = std::make_unique<generated::screen_VertexShader>(device);
        splitShader_ = std::make_unique<generated::split_side_by_side_PixelShader>(device);
        quad_ = std::make_unique<util::QuadBuffer>(device);
        xglShader_ = std::make_unique<generated::xgl_PixelShader>(device);
        planAShader_ = std::make_unique<generated::ColourStepVariants<generated::xgl_plan_a_PixelShader>>(device);
        planAHomographyShader_ =
            std::make_unique<generated::ColourStepVariants<generated::xgl_plan_a_with_homography_PixelShader>>(device);
        deconvLut_ = Create_deconv_lut(device, param);
        diffLut_ = Create_lut_diff(device, param);
        sampler_.reset();
        util::CreateSamplerState(device, sampler_);
    }
    outputWidth_ = width;
    outputHeight_ = height;
    xgl_ = param.constants;
    RebuildOuterView();
}

// Works from the stored init_, so after UpdateOuterView a further GenerateTextureAndShaders call
// wraps the textures given there, not those of the constructor.
void RendererCore::RebuildOuterView() {
    auto view = std::make_unique<XglOuterView>(
        init_.device, OuterViewSettings{init_.texture, init_.leftTexture, init_.rightTexture, init_.renderTarget,
                                        init_.multiPass != 0});
    outerView_ = std::move(view);
}

void RendererCore::UpdateOuterView(const D3d11RendererInit& init) {
    // The new views are made before anything is replaced, so a refused texture changes nothing.
    auto view = std::make_unique<XglOuterView>(
        RequireDevice(init).device,
        OuterViewSettings{init.texture, init.leftTexture, init.rightTexture, init.renderTarget, init.multiPass != 0});
    // The whole record is taken over, so blend, submitOption and multiPass of the following frames
    // come from it as well as the textures.
    init_ = init;
    outerView_ = std::move(view);
}

void RendererCore::SetXgl(const xr_compositor_if::XglShaderConstants& constants) {
    TraceScope trace(kClass, "SetXgl");
    xgl_ = constants;
}

// Compares the size of the underlying resource with the output, exactly in both directions. With a
// 3840 by 2160 output, a 1920 by 2160 eye image gives false, and so does a null view.
bool RendererCore::FillsOutput(const d3d::ShaderResourceView* view) const {
    if (view == nullptr) return false;
    const auto& desc = view->GetResource()->GetDesc();
    return desc.width == std::uint32_t(outputWidth_) && desc.height == std::uint32_t(outputHeight_);
}

void RendererCore::SetDefaultViewport() {
    TraceScope trace(kClass, "SetDefaultViewport");
    // Both the program and the viewport are needed after other passes: the split and the chain
    // leave their own vertex program bound, and the split also leaves a viewport of double width.
    screenVertexShader_->Bind({quad_.get(), {outputWidth_, outputHeight_, init_.submitOption != 0 ? 1 : 0}});
    util::SetViewport(init_.device, outputWidth_, outputHeight_);
}

void RendererCore::DrawXGLPlane(std::int32_t level, bool homographyEnabled,
                                const LfdRendererD3d11::Homographies& homographies) {
    TraceScope trace(kClass, "DrawXGLPlane");
    d3d::Device* device = init_.device;
    // The constants and, further down, crosstalkMode must be in the block before passList_->Bind,
    // which copies it for the passes.
    shaderDependencies_.xglBlock.constants = xgl_;
    const DeviceContextCache saved(device);
    pipelineState_->Bind();

    const xgl::RenderingPass pass = xgl::GetRenderingPass(level);
    // Plan A reads a side-by-side image in place; the chain and the homography pass need it split.
    const bool planA = !stereo_ || !pass.enabled;
    // For example, with multiPass 0 and stereo on, a disabled pass reads in place without
    // homography but splits with it. With stereo off the homography flag has no effect and the
    // image is read in place.
    const bool readInPlace = init_.multiPass == 0 && planA && !(stereo_ && homographyEnabled);
    SRV left = nullptr, right = nullptr;
    if (init_.multiPass != 0) {
        left = outerView_->GetLeft();
        right = outerView_->GetRight();
    } else if (readInPlace) {
        left = right = outerView_->GetSideBySide();
    } else {
        // Only the half of the doubled viewport whose u runs from 0 to 0.5 lands in the target.
        util::SetViewport(device, 2 * outputWidth_, outputHeight_);
        // Side 1 fills the left texture and side 0 the right. DrawQuad leaves the viewport alone,
        // so the doubled one holds for both draws.
        for (const auto& [side, texture] : {std::pair{1, splitLeft_.get()}, std::pair{0, splitRight_.get()}}) {
            passList_->UnbindRenderTarget();
            generated::split_side_by_side_PixelShader::Parameters p;
            p.constants = {side};
            p.resources = {outerView_->GetSideBySide()};
            p.target = texture->renderTargetView.get();
            p.sampler = sampler_.get();
            splitShader_->Bind(p);
            passList_->DrawQuad();
        }
        // Direct3D 11 does not let a resource be read while it is bound as a render target, so the
        // last split texture is released before it becomes an input.
        passList_->UnbindRenderTarget();
        left = splitLeft_->shaderResourceView.get();
        right = splitRight_->shaderResourceView.get();
    }

    // Kind 2 gives mode 0 with list B, kind 1 gives mode 1 with list A, and another enabled kind
    // gives mode 2 with list A. Modes 0 and 1 also turn on the dark-region passes below.
    std::int32_t mode = 2;
    if (pass.enabled) {
        passList_->SetXglTextureList(pass.kind == 2 ? textureListB_.get() : textureListA_.get());
        mode = pass.kind == 2 ? 0 : pass.kind == 1 ? 1 : 2;
    }
    shaderDependencies_.xglBlock.crosstalkMode = mode;
    const std::int32_t blend = init_.blend != 0 ? 1 : 0;
    auto context = ContextOf(device);

    if (planA) {
        SetDefaultViewport();
        if (stereo_ && homographyEnabled) {
            generated::xgl_plan_a_with_homography_PixelShader::Parameters p;
            p.constants = {PlanAHomographyConstants{xgl_, homographies.left, homographies.right}};
            p.resources = {left, right};
            p.target = outerView_->GetRenderTarget();
            p.sampler = sampler_.get();
            planAHomographyShader_->For(xgl_).Bind(p);
        } else {
            generated::xgl_plan_a_PixelShader::Parameters p;
            p.constants = {xgl_, PassFlags{0, stereo_ ? 0 : 1, blend, readInPlace ? 1 : 0}};
            p.resources = {left, right};
            p.target = outerView_->GetRenderTarget();
            // With stereo on Direct3D's default (linear) sampler applies: an empty slot. Eye
            // images of the output's size are read at their texel centres, where the point
            // sampler gives the same texels for half the filtering work; a side-by-side image is
            // read with the split's point sampler.
            p.sampler = !stereo_ || readInPlace || (FillsOutput(left) && FillsOutput(right)) ? sampler_.get() : nullptr;
            planAShader_->For(xgl_).Bind(p);
        }
        context->Draw(6, 0);
        return;
    }

    passList_->UnbindRenderTarget();
    passList_->Bind(shaderDependencies_, vertexShaderSettings_);
    generated::xgl_PixelShader::Parameters finalPass;
    // The first flag is the inverse of the one given to the vertex program: submitOption 0 gives 1
    // here and 0 there.
    finalPass.constants = {shaderDependencies_.xglBlock, PassFlags{init_.submitOption == 0 ? 1 : 0, 0, blend, 0}};
    finalPass.target = outerView_->GetRenderTarget();
    StereoViews cg;
    if (homographyEnabled) {
        cg.left = passList_->Draw_colgamma_with_homography(0, left, homographies.left);
        cg.right = passList_->Draw_colgamma_with_homography(1, right, homographies.right);
    } else {
        cg = passList_->DrawStereo_colgamma(left, right);
    }
    finalPass.resources = passList_->DrawFinalPassInputs(cg, diffLut_->shaderResourceView.get(),
                                                         deconvLut_->shaderResourceView.get(), mode == 0 || mode == 1);
    // The passes before this one set the panel viewport and their own vertex programs, so the
    // output's are set again just before the final draw.
    SetDefaultViewport();
    [[maybe_unused]] const auto scope = profiler_->BeginScope("xgl_PixelShader");
    xglShader_->Bind(finalPass);
    context->Draw(6, 0);
}

}  // namespace vaxo::zorq::lfd_renderer_d3d11
