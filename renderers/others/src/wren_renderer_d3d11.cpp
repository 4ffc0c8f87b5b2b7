/*
 * Weaves a left and a right image into one picture through Direct3D 11 passes. WrenRendererD3d11
 * keeps the level and homography settings and hands them to RendererCore at each Draw.
 * RendererCore owns the GPU objects, builds them in its constructor and later renews just the
 * views of the application's textures. A draw obtains two eye images, works out their fit in the
 * output area, then either weaves them in a single pass or runs the pass list before a final pass.
 * SetDefaultViewport also binds the vertex stage, so it has to precede the passes drawn here.
 */
#include <bit>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "compositor/d3d11_graphics_utility.hpp"
#include "compositor/hlsl_bytecode.hpp"
#include "constant_block_buffer.hpp"
#include "context_state_guard.hpp"
#include "d3d11/xgl_dependent_shader_list.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "others/wren_renderers.hpp"
#include "outer_view.hpp"
#include "screen_vertex_hlsl.hpp"
#include "wren_hlsl.hpp"
#include "wren_shader_dependencies.hpp"
#include "wren_shaders.hpp"
#include "wren_xgl_hlsl.hpp"

namespace vaxo::zorq::wren_renderer_d3d11 {

namespace {

namespace d3d = platform::d3d11;
namespace lfd11 = lfd_renderer_d3d11;
namespace util = d3d11_graphics_utility;
using chrome_tracing_profiler::TraceScope;
using platform::RefPtr;
using renderer_parts::ConstantBlockBuffer;
using util::ThrowIfFailed;
using wren_renderer::Homography;
using wren_renderer::PlanAFlags;
using wren_renderer::PlanAHomographyConstants;
using wren_renderer::ScreenConstants;
using wren_renderer::SplitSideConstants;
using xr_compositor_if::D3d11RendererInput;
using xr_compositor_if::HomographyParam;
using xr_compositor_if::WrenXglRendererParameters;
using xr_compositor_if::WrenXglShaderConstants;

RefPtr<d3d::DeviceContext> ContextOf(d3d::Device* device) {
    RefPtr<d3d::DeviceContext> context;
    device->GetImmediateContext(context);
    return context;
}

// Repacks the interface's homography as three four-float rows. The plan A program multiplies the
// xyz of each row with (x, y, 1) and divides by the third result: rows (1, 0, 0.1), (0, 1, 0), (0,
// 0, 1) move eye position (0.5, 0.5) to (0.6, 0.5).
Homography Rows(const xr_compositor_if::Homography& h) {
    Homography rows{};
    for (std::size_t r = 0; r < 3; ++r) rows[r] = {h[r].x, h[r].y, h[r].z, h[r].w};
    return rows;
}

}  // namespace

namespace generated {

class screen_VertexShader {
public:
    explicit screen_VertexShader(d3d::Device* device) : device_(device), constants_(device, sizeof(ScreenConstants)) {
        const auto bytecode =
            graphics_utility::CompileHlsl(renderer_parts::kScreenVertexShaderHlsl, "screen_vs", "vs_5_0");
        // The input layout is made from the same bytecode as the shader, because Direct3D checks a
        // layout against the shader's input signature.
        util::CompileVertexShader{device, bytecode.data(), bytecode.size(), util::GetPosition2dInputLayout()}.Create(
            shader_, layout_);
    }
    // Sets up the vertex stage and the quad; the viewport and the pixel stage are left to the
    // caller.
    void Bind(const ScreenConstants& screen, util::QuadBuffer& quad) {
        auto context = ContextOf(device_);
        context->IASetInputLayout(layout_.get());
        context->VSSetShader(shader_.get());
        constants_.Write(*context, screen);
        d3d::Buffer* const buffers[] = {constants_.get()};
        context->VSSetConstantBuffers(0, 1, buffers);
        quad.Bind();
    }

private:
    d3d::Device* device_;
    ConstantBlockBuffer constants_;
    RefPtr<d3d::VertexShader> shader_;
    RefPtr<d3d::InputLayout> layout_;
};

// A pixel pass: its constant blocks in slots from b`FirstSlot`, its views from t0, one render
// target and one sampler slot. One class per program, all from this template.
template <std::uint32_t FirstSlot, class... Blocks>
class PixelPass {
public:
    // Makes one buffer per type in Blocks, in order, so block i lands in slot FirstSlot + i. For
    // xgl_plan_a that puts the fitted constants in b0 and the flags in b1, which must match the
    // registers in the program text.
    PixelPass(d3d::Device* device, const std::string& source, const char* name)
        : device_(device), buffers_{ConstantBlockBuffer(device, sizeof(Blocks))...} {
        const auto bytecode = graphics_utility::CompileHlsl(source, name, "ps_5_0");
        ThrowIfFailed(device_->CreatePixelShader(bytecode.data(), bytecode.size(), nullptr, shader_));
    }
    template <std::size_t Views>
    void Bind(const Blocks&... blocks, const std::array<d3d::ShaderResourceView*, Views>& views,
              d3d::RenderTargetView* target, d3d::SamplerState* sampler) {
        auto context = ContextOf(device_);
        context->PSSetShader(shader_.get());
        // The comma fold runs left to right, so `slot` pairs each block with the buffer that was
        // sized for it.
        std::size_t slot = 0;
        ((buffers_[slot].Write(*context, blocks), ++slot), ...);
        std::array<d3d::Buffer*, sizeof...(Blocks)> buffers{};
        for (std::size_t i = 0; i < buffers.size(); ++i) buffers[i] = buffers_[i].get();
        context->PSSetConstantBuffers(FirstSlot, static_cast<std::uint32_t>(buffers.size()), buffers.data());
        // A null sampler empties the slot, which suits programs that read with Load.
        context->PSSetSamplers(0, 1, &sampler);
        context->PSSetShaderResources(0, static_cast<std::uint32_t>(Views), views.data());
        // Binds a single target without depth. With a null target the pass still runs but has
        // nowhere to write.
        context->OMSetRenderTargets(1, &target, nullptr);
    }

private:
    d3d::Device* device_;
    std::array<ConstantBlockBuffer, sizeof...(Blocks)> buffers_;
    RefPtr<d3d::PixelShader> shader_;
};

using split_side_by_side_PixelShader = PixelPass<0, SplitSideConstants>;
using xgl_plan_a_PixelShader = PixelPass<0, WrenXglShaderConstants, PlanAFlags>;
using xgl_plan_a_with_homography_PixelShader = PixelPass<0, PlanAHomographyConstants>;
// Blocks: the final block, then {not from OpenGL, 0, blend, 0}.
using xgl_PixelShader = PixelPass<1, wren_renderer::WrenXglBlock, lfd_renderer::IntSlot>;

}  // namespace generated

namespace {

class RendererCore {
public:
    // `init_` is set before the body runs, because GenerateTextureAndShaders takes the device and
    // textures from it.
    RendererCore(const D3d11RendererInput& init, const WrenXglRendererParameters& parameters)
        : init_(init), xgl_(parameters.constants) {
        TraceScope scope("RendererCore::", "RendererCore");
        GenerateTextureAndShaders(parameters);
    }

    // Renews the target size and the views; passes, split textures and output size stay as built.
    // The new input must therefore name the same device as the one given at construction.
    void UpdateOuterView(const D3d11RendererInput& init) {
        init_ = init;
        ReadTargetSize();
        // The old views are let go only once the new ones exist.
        auto fresh = MakeOuterView();
        outerView_ = std::move(fresh);
    }
    void SetXgl(const WrenXglShaderConstants& xgl) {
        TraceScope scope("RendererCore::", "SetXgl");
        xgl_ = xgl;
    }
    void SetStereo(bool stereo) { stereo_ = stereo; }

    void DrawXGLPlane(std::int32_t level, bool homographyEnabled, const HomographyParam& homographies) {
        TraceScope scope("RendererCore::", "DrawXGLPlane");
        // A named local, so it lives until the function ends by either way out, including the
        // early return after DrawCorrected.
        renderer_parts::ContextStateGuard saved(init_.device);
        auto context = ContextOf(init_.device);
        pipelineState_->Bind();
        d3d::RenderTargetView* const target = outerView_->GetRenderTarget();
        // The passes write inside an output-sized viewport, so without this the rest of a larger
        // target would keep its old pixels. The clear ignores the viewport and covers the whole
        // target.
        if (target != nullptr &&
            wren_renderer::TargetNeedsClear(targetWidth_, targetHeight_, outputWidth_, outputHeight_)) {
            constexpr float kOpaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            context->ClearRenderTargetView(target, kOpaqueBlack);
        }
        // Has to come before SetDefaultViewport below, since splitting a side-by-side image moves
        // the viewport to the origin of the split textures.
        const auto [left, right] = EyeViews(*context);
        // Worked out anew at each draw, as the image or target may have changed size. The weave
        // computes eye = (uv - offset) / scale: with scale 0.5 and offset 0.25, uv 0.25 reads eye
        // position 0, while uv 0.2 gives -0.1 and is drawn black.
        const auto fitted = wren_renderer::WithFit(xgl_, CurrentFit(), wren_renderer::kFitWord);
        shaderDependencies_.xglBlock.constants = fitted;
        // The level decides whether the corrected chain runs, which texture list it draws with and
        // the mode. List and mode must both be in place before DrawCorrected uses them.
        const wren_renderer::ChainSelection chain = wren_renderer::SelectChain(level);
        if (chain.corrected)
            passList_->SetXglTextureList(chain.fourChannelList ? fourChannelList_.get() : twoChannelList_.get());
        shaderDependencies_.xglBlock.crosstalkMode = chain.mode;
        const std::int32_t blend = init_.blend != 0 ? 1 : 0;
        // Correction needs stereo: with stereo off, a level that selects the corrected chain still
        // ends in plan A. DrawCorrected issues its own final draw, hence the return.
        if (stereo_ && chain.corrected) {
            DrawCorrected(*context, homographyEnabled, homographies, left, right, blend);
            return;
        }
        const std::array<d3d::ShaderResourceView*, 2> eyes{left, right};
        SetDefaultViewport();
        // The second flag word is what Mono() reads. When it is 1 both eyes take the left image,
        // and the homographies are not applied.
        if (!stereo_) {
            planA_->Bind(fitted, PlanAFlags{0, 1, blend, 0}, eyes, target, nullptr);
        } else if (homographyEnabled) {
            planAHomography_->Bind(PlanAHomographyConstants{fitted, Rows(homographies.eye1), Rows(homographies.eye2)},
                                   eyes, target, sampler_.get());
        } else {
            planA_->Bind(fitted, PlanAFlags{0, 0, blend, 0}, eyes, target, nullptr);
        }
        context->Draw(6, 0);
    }

private:
    // Colour and gamma, the blur pyramids, at levels 3 and 4 the dark-region passes, then the
    // corrected final pass into the centred output area.
    void DrawCorrected(d3d::DeviceContext& context, bool homographyEnabled, const HomographyParam& homographies,
                       d3d::ShaderResourceView* left, d3d::ShaderResourceView* right, std::int32_t blend) {
        passList_->UnbindRenderTarget();
        // Passes on the fitted constants and the mode of this draw, so it must follow their
        // storing in DrawXGLPlane.
        passList_->Bind(wren_renderer::PassListDependencies(shaderDependencies_), vertexShaderSettings_);
        lfd11::StereoViews cg;
        // Index 0 is the left eye and 1 the right, each drawn with its own matrix; without
        // homographies one call handles both. The bit_cast compiles only while both row types have
        // the same size.
        if (homographyEnabled) {
            using Rows3 = lfd11::HomographyRows;
            cg.left = passList_->Draw_colgamma_with_homography(0, left, std::bit_cast<Rows3>(Rows(homographies.eye1)));
            cg.right =
                passList_->Draw_colgamma_with_homography(1, right, std::bit_cast<Rows3>(Rows(homographies.eye2)));
        } else {
            cg = passList_->DrawStereo_colgamma(left, right);
        }
        const lfd11::FinalPassViews views =
            passList_->DrawFinalPassInputs(cg, diffLut_->shaderResourceView.get(), deconvLut_->shaderResourceView.get(),
                                           shaderDependencies_.xglBlock.crosstalkMode != 2);
        // The pass list works with vertex settings of its own, so the quad stage and the centred
        // viewport are put in place just before the final pass.
        SetDefaultViewport();
        // Named so that the profiler scope stays open until after the draw.
        [[maybe_unused]] const auto scope = profiler_->BeginScope("xgl_PixelShader");
        // The first word is the reverse of the flag given to the vertex program: submitOption 0
        // sends 1 here and 0 there.
        const lfd_renderer::IntSlot flags{init_.submitOption == 0 ? 1 : 0, 0, blend, 0};
        xglShader_->Bind(shaderDependencies_.xglBlock, flags, views, outerView_->GetRenderTarget(), nullptr);
        context.Draw(6, 0);
    }

    // Builds everything that depends on the device and the output size, in order of need: the
    // dependencies before the texture lists, and the lists and profiler before the pass list that
    // receives pointers to them.
    void GenerateTextureAndShaders(const WrenXglRendererParameters& parameters) {
        TraceScope scope("RendererCore::", "GenerateTextureAndShaders");
        const std::int32_t width = parameters.drawSettings.width, height = parameters.drawSettings.height;
        // Tested first because the sizes are later cast to unsigned, where -1 would become
        // 4294967295.
        if (width <= 0 || height <= 0) throw std::runtime_error("The output size must be positive.");
        pipelineState_ = std::make_unique<util::RenderPipelineState>(init_.device);
        screenVertexShader_ = std::make_unique<generated::screen_VertexShader>(init_.device);
        quad_ = std::make_unique<util::QuadBuffer>(init_.device);
        split_ = std::make_unique<generated::split_side_by_side_PixelShader>(
            init_.device, wren_renderer::SplitSideBySidePixelShaderHlsl(), "wren_split_side_by_side_ps");
        planA_ = std::make_unique<generated::xgl_plan_a_PixelShader>(
            init_.device, wren_renderer::PlanAPixelShaderHlsl(), "wren_xgl_plan_a_ps");
        planAHomography_ = std::make_unique<generated::xgl_plan_a_with_homography_PixelShader>(
            init_.device, wren_renderer::PlanAHomographyPixelShaderHlsl(), "wren_xgl_plan_a_with_homography_ps");
        util::CreateSamplerState(init_.device, sampler_);
        // One output-sized builder serves the two split images and both texture lists.
        const util::ReadonlyTextureBuilder split{init_.device, width, height, platform::dxgi::Format::R8G8B8A8Unorm};
        splitLeft_ = split.Build();
        splitRight_ = split.Build();
        shaderDependencies_ = wren_renderer::MakeShaderDependencies(parameters.drawSettings, width, height);
        vertexShaderSettings_ = {width, height, init_.submitOption != 0 ? 1 : 0};
        // Both lists are made up front, so a change of level merely switches a pointer at draw
        // time.
        twoChannelList_ = std::make_unique<lfd11::XglTextureList>(shaderDependencies_.passes, split, 1);
        fourChannelList_ = std::make_unique<lfd11::XglTextureList>(shaderDependencies_.passes, split, 0);
        profiler_ = std::make_unique<util::PassProfiler>(init_.device);
        passList_ =
            std::make_unique<lfd11::XglDependentShaderList>(init_.device, twoChannelList_.get(), profiler_.get());
        xglShader_ = std::make_unique<generated::xgl_PixelShader>(init_.device, wren_renderer::XglPixelShaderHlsl(),
                                                                  "wren_xgl_ps");
        // Only the draw settings are filled in. The two lookup tables are made from them once, and
        // SetXgl does not rebuild them.
        xr_compositor_if::XglRendererParameters tables;
        tables.drawSettings = parameters.drawSettings;
        deconvLut_ = lfd11::Create_deconv_lut(init_.device, tables);
        diffLut_ = lfd11::Create_lut_diff(init_.device, tables);
        outputWidth_ = static_cast<std::uint32_t>(width);
        outputHeight_ = static_cast<std::uint32_t>(height);
        ReadTargetSize();
        outerView_ = MakeOuterView();
    }

    void ReadTargetSize() {
        // Zeroed first, so that an input without a target gives 0 by 0 and not the size of the
        // previous one.
        targetWidth_ = targetHeight_ = 0;
        if (init_.renderTarget != nullptr) {
            targetWidth_ = init_.renderTarget->GetDesc().width;
            targetHeight_ = init_.renderTarget->GetDesc().height;
        }
    }

    // Every eye image this submit kind reads must exist.
    std::unique_ptr<renderer_parts::OuterView> MakeOuterView() const {
        const bool separate = init_.multiPass != 0;
        if (separate ? (init_.leftTexture == nullptr || init_.rightTexture == nullptr) : init_.texture == nullptr)
            throw std::runtime_error("Texture settings must have D3D11_BIND_SHADER_RESOURCE.");
        // Images that the chosen submit kind does not read are passed as null. CurrentFit relies
        // on this: a null side-by-side view tells it that the eyes are separate.
        return std::make_unique<renderer_parts::OuterView>(
            init_.device,
            renderer_parts::OuterTextureSet{separate ? nullptr : init_.texture, separate ? init_.leftTexture : nullptr,
                                            separate ? init_.rightTexture : nullptr, init_.renderTarget});
    }

    // A side-by-side image is first split into two output-sized eye images.
    std::pair<d3d::ShaderResourceView*, d3d::ShaderResourceView*> EyeViews(d3d::DeviceContext& context) {
        // Separate eye images are used directly, without a draw or a change of viewport.
        if (init_.multiPass != 0) return {outerView_->GetLeftSide(), outerView_->GetRightSide()};
        // The split textures have exactly the output size, so the centring offset meant for the
        // application's target would shift the picture inside them.
        SetDefaultViewport(wren_renderer::Origin{});
        const std::array<d3d::ShaderResourceView*, 1> image{outerView_->GetSideBySide()};
        // Side 1 reads the left half and side 0 the right: u 0.5 samples the image at 0.25 in this
        // draw and at 0.75 in the next.
        split_->Bind(SplitSideConstants{1}, image, splitLeft_->renderTargetView.get(), nullptr);
        context.Draw(6, 0);
        split_->Bind(SplitSideConstants{0}, image, splitRight_->renderTargetView.get(), nullptr);
        context.Draw(6, 0);
        // The right split texture is still the output at this point. Direct3D 11 binds null in
        // place of a view whose texture is bound for writing, so the next pass would lose its
        // right eye.
        d3d::RenderTargetView* none = nullptr;
        context.OMSetRenderTargets(1, &none, nullptr);
        return {splitLeft_->shaderResourceView.get(), splitRight_->shaderResourceView.get()};
    }

    // Half the side-by-side width is one eye, rounded down: 2161 gives 1080. With separate eye
    // images ComputeFit receives 0 by 0 as the image size.
    wren_renderer::Fit CurrentFit() const {
        std::uint32_t width = 0, height = 0;
        if (d3d::ShaderResourceView* view = outerView_->GetSideBySide(); view != nullptr && view->GetResource()) {
            width = view->GetResource()->GetDesc().width / 2;
            height = view->GetResource()->GetDesc().height;
        }
        return wren_renderer::ComputeFit<double>(width, height, targetWidth_, targetHeight_, outputWidth_,
                                                 outputHeight_);
    }

    // Binds the screen vertex program and quad as well as the viewport. Without `at` the output
    // area is centred in the target; the size is the output size in both cases.
    void SetDefaultViewport(std::optional<wren_renderer::Origin> at = std::nullopt) {
        TraceScope scope("RendererCore::", "SetDefaultViewport");
        const wren_renderer::Origin origin =
            at ? *at : wren_renderer::CentringOrigin(targetWidth_, targetHeight_, outputWidth_, outputHeight_);
        // The third word turns the image coordinate upside down when submitOption is not 0. The
        // vertex program does not read the fourth.
        screenVertexShader_->Bind({static_cast<std::int32_t>(outputWidth_), static_cast<std::int32_t>(outputHeight_),
                                   init_.submitOption != 0 ? 1 : 0, init_.multiPass != 0 ? 1 : 0},
                                  *quad_);
        const d3d::Viewport viewport{static_cast<float>(origin.x), static_cast<float>(origin.y),
                                     static_cast<float>(outputWidth_), static_cast<float>(outputHeight_), 0.0f, 1.0f};
        ContextOf(init_.device)->RSSetViewports(1, &viewport);
    }

    D3d11RendererInput init_;
    WrenXglShaderConstants xgl_;
    bool stereo_ = true;
    std::unique_ptr<util::RenderPipelineState> pipelineState_;
    std::unique_ptr<generated::screen_VertexShader> screenVertexShader_;
    std::unique_ptr<util::QuadBuffer> quad_;
    std::unique_ptr<generated::split_side_by_side_PixelShader> split_;
    std::unique_ptr<generated::xgl_plan_a_PixelShader> planA_;
    std::unique_ptr<generated::xgl_plan_a_with_homography_PixelShader> planAHomography_;
    std::unique_ptr<generated::xgl_PixelShader> xglShader_;
    wren_renderer::ShaderDependencies shaderDependencies_;
    lfd11::XglVertexShaderSettings vertexShaderSettings_;
    // Declared before `passList_`, which holds on to plain pointers: members are destroyed in
    // reverse order, so the pass list goes before the lists and the profiler.
    std::unique_ptr<lfd11::XglTextureList> twoChannelList_, fourChannelList_;
    std::unique_ptr<util::PassProfiler> profiler_;
    std::unique_ptr<lfd11::XglDependentShaderList> passList_;
    std::unique_ptr<util::ReadonlyTexture> deconvLut_, diffLut_;
    RefPtr<d3d::SamplerState> sampler_;
    std::unique_ptr<util::RenderTargetTexture> splitLeft_, splitRight_;
    std::unique_ptr<renderer_parts::OuterView> outerView_;
    // Placeholders that GenerateTextureAndShaders replaces with the requested size before the
    // first draw.
    std::uint32_t outputWidth_ = 1080, outputHeight_ = 2160;
    std::uint32_t targetWidth_ = 0, targetHeight_ = 0;
};

class WrenRendererD3d11 final : public xr_compositor_if::WrenRendererD3d11 {
public:
    WrenRendererD3d11(const D3d11RendererInput& init, const WrenXglRendererParameters& parameters) {
        TraceScope scope("WrenRendererD3d11::", "WrenRendererD3d11");
        core_ = std::make_unique<RendererCore>(init, parameters);
    }
    ~WrenRendererD3d11() override {
        TraceScope scope("WrenRendererD3d11::", "~WrenRendererD3d11");
        // Released here so that the teardown falls inside the trace scope; as an ordinary member
        // it would be destroyed after the scope had closed.
        core_.reset();
    }
    void UpdateOuterView(const D3d11RendererInput& init) override { core_->UpdateOuterView(init); }
    void SetXgl(const WrenXglShaderConstants& xgl) override {
        TraceScope scope("WrenRendererD3d11::", "SetXgl");
        core_->SetXgl(xgl);
    }
    // Stored for the next Draw. The matrices are kept even when `enabled` is 0, but are then not
    // used.
    void SetHomography(const HomographyParam& homography) override {
        TraceScope scope("WrenRendererD3d11::", "SetHomography");
        homographyEnabled_ = homography.enabled != 0;
        homographies_ = homography;
    }
    void SetCrosstalkCompensationParams(std::int32_t level) override {
        TraceScope scope("WrenRendererD3d11::", "SetCrosstalkCompensationParams");
        // Kept as given; SelectChain interprets it at the next Draw.
        level_ = level;
    }
    // Unlike the level and the homographies, this setting is kept in the core. Stereo is on from
    // the start.
    void EnableStereo() override { core_->SetStereo(true); }
    void DisableStereo() override { core_->SetStereo(false); }
    void Draw() override {
        TraceScope scope("WrenRendererD3d11::", "Draw");
        core_->DrawXGLPlane(level_, homographyEnabled_, homographies_);
    }

private:
    std::int32_t level_ = 0;
    bool homographyEnabled_ = false;
    HomographyParam homographies_{};
    std::unique_ptr<RendererCore> core_;
};

}  // namespace

}  // namespace vaxo::zorq::wren_renderer_d3d11

namespace vaxo::zorq::wren_renderer {

// The class sits in an unnamed namespace, so other files reach it through this function. A
// non-positive output size or a missing eye image throws std::runtime_error, and no renderer is
// returned.
std::unique_ptr<xr_compositor_if::WrenRendererD3d11> CreateWrenRendererD3d11(
    const xr_compositor_if::D3d11RendererInput& input, const WrenXglRendererParameters& parameters) {
    return std::make_unique<wren_renderer_d3d11::WrenRendererD3d11>(input, parameters);
}

}  // namespace vaxo::zorq::wren_renderer
