/*
 * Draws a stereo image into the application's target with Direct3D 12, either in one pass (plan A)
 * or through a chain of intermediate passes that ends in a final weave pass. The setters of the
 * outer class only store values; Render passes the constants and the level on to the resource
 * object, which fills the constant buffers and then picks the route. Lookup tables, pipelines,
 * texture lists and descriptors are built once in the constructor, and each of the two texture
 * lists has its own pass list and final-pass descriptors, so one index selects all three.
 */
#include <cstring>
#include <stdexcept>

#include "lfd/d3d12_lfd_renderer.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {

namespace {

using chrome_tracing_profiler::TraceScope;
using util::ThrowIfFailed;

constexpr float kOpaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
// Index of the integer in the shader constants that DrawXGLPlane overwrites with the input layout.
constexpr std::size_t kSideBySideWord = 26;

// Copied byte for byte into the constant buffer, so the order and 32-bit size of the fields are a
// contract with the screen shader.
struct ScreenConstants {
    std::int32_t width, height, callerFlag, separateTextures;
};

// The application's objects are used as given; a missing one cannot be drawn with.
template <class T>
T* Required(T* object) {
    if (object == nullptr) throw std::runtime_error("Error");
    return object;
}

// The format the application gave for its texture, or the texture's own when it gave none we know.
D3d12Texture Application(d3d::Resource* resource, std::int32_t formatParam) {
    const auto given = static_cast<Format>(formatParam);
    // A format value with no known texel size falls back to the resource's own format. A null
    // resource throws on either path, since the return line checks it again.
    const Format format = platform::dxgi::BytesPerTexel(given) != 0 ? given : Required(resource)->GetDesc().format;
    return {RefPtr<d3d::Resource>::Share(Required(resource)), format};
}

}  // namespace

// The order of the steps matters: tables are uploaded first, pipelines need the target's format,
// pass lists need the texture lists, and AllocateHeap comes last because its descriptors refer to
// all of them.
LfdRendererResource::LfdRendererResource(const D3d12RendererInput& init) {
    TraceScope scope("LfdRendererResource::", "LfdRendererResource");
    sideBySide_ = init.multiPass == 0;
    if (sideBySide_) {
        sideBySideTexture_ = Application(init.texture, init.textureParam);
    } else {
        leftTexture_ = Application(init.leftTexture, init.leftTextureParam);
        rightTexture_ = Application(init.rightTexture, init.rightTextureParam);
    }
    renderTarget_ = Application(init.renderTarget, init.renderTargetParam);
    callerFlag_ = init.submitOption != 0;

    // The device is taken from the application's queue, so everything made here belongs to the
    // device that will execute it.
    RefPtr<d3d::Device> device;
    Required(init.commandQueue)->GetDevice(device);
    if (!device) throw std::runtime_error("Error");
    context_ = std::make_unique<util::CommandContext>(device.get(), init.commandQueue);
    // Opens the command list, without a pipeline state, for the two table uploads recorded below.
    context_->Reset(nullptr);
    {
        TraceScope lut("Create_deconv_lut");
        xgl::XglParameterBuilder builder;
        static_cast<xgl::LutBuilderParameters&>(builder) = xgl::LutBuilderParameters::FromDrawSettings(init.drawSettings);
        const auto table = builder.Build();
        // The row pitch is the table side times the texel size: 256 x 1 byte here, and 256 x 4 =
        // 1024 bytes for the float table below.
        deconvLut_ = CreateTexture(device.get(), *context_, Format::R8Unorm, xgl::kLutSide, xgl::kLutSide, 256,
                                   table.data(), deconvUpload_);
    }
    {
        TraceScope lut("Create_lut_diff");
        xgl::XglAndDRpre_LUT_gray_ParameterBuilder builder;
        static_cast<xgl::LutBuilderParameters&>(builder) = xgl::LutBuilderParameters::FromDrawSettings(init.drawSettings);
        const auto table = builder.Build();
        lutDiff_ = CreateTexture(device.get(), *context_, Format::R32Float, xgl::kLutSide, xgl::kLutSide, 1024,
                                 table.data(), lutDiffUpload_);
    }
    // Submits both table copies together. The upload buffers are members, so they outlive the copy
    // commands that read them.
    context_->ExecuteAndWait();

    outputArea_ = {init.width, init.height, 0, 0};
    pipelines_ = std::make_unique<util::PipelineStateManager>(device.get(), init.nodeMask, outputArea_);
    renderTargetFormat_ = util::TypedViewFormat(renderTarget_.format);
    const auto screen = screen_VertexShader::GetVertexShader();
    // The enumerator is the array index, and RunPlanA indexes with ColourStepOf in the same way,
    // so a new step needs a pipeline here too.
    for (const ColourStep step : {ColourStep::PassThrough, ColourStep::Convert})
        planAPipelines_[std::size_t(step)] = pipelines_->CreateGraphicsPipeline(
            screen, xgl_plan_a_PixelShader::GetPixelShader(step), renderTargetFormat_);
    xglPipeline_ = pipelines_->CreateGraphicsPipeline(screen, xgl_PixelShader::GetPixelShader(), renderTargetFormat_);
    quad_ = std::make_unique<util::D3d12QuadBuffer>(device.get(), init.nodeMask);
    // Sizes are multiples of 256 bytes, the granularity Direct3D 12 demands of constant-buffer
    // views.
    screenConstants_ = std::make_unique<UploadBuffer>(device.get(), init.nodeMask, 256);
    xglConstants_ = std::make_unique<UploadBuffer>(device.get(), init.nodeMask, 768);
    xglShaderConstants_ = std::make_unique<UploadBuffer>(device.get(), init.nodeMask, 256);
    stereoConstant_ = std::make_unique<UploadBuffer>(device.get(), init.nodeMask, 256);

    dependencies_ = BindRequest::MakeShaderDependencies(init.drawSettings, init.width, init.height);
    passListSize_ = {init.width, init.height, callerFlag_ ? 1 : 0, 0};
    // The index is significant: list 1 is built with true and list 0 with false, and DrawXGLPlane
    // chooses between them by pass kind.
    textureList1_ = std::make_unique<XglTextureList>(device.get(), dependencies_, dependencies_.pickMinParameters,
                                                     init.width, init.height, true);
    textureList0_ = std::make_unique<XglTextureList>(device.get(), dependencies_, dependencies_.pickMinParameters,
                                                     init.width, init.height, false);
    for (const int list : {0, 1})
        passLists_[std::size_t(list)] = std::make_unique<XglDependentShaderList>(
            device.get(), context_->List(), init.nodeMask, list == 1 ? textureList1_.get() : textureList0_.get(),
            dependencies_, dependencies_.pickMinParameters, passListSize_);
    AllocateHeap(device.get());
}

LfdRendererResource::~LfdRendererResource() = default;

void LfdRendererResource::AllocateHeap(d3d::Device* device) {
    TraceScope scope("LfdRendererResource::", "AllocateHeap");
    // With side-by-side input both pointers name the same texture, so the code below needs no
    // separate case for it.
    D3d12Texture* left = sideBySide_ ? &sideBySideTexture_ : &leftTexture_;
    D3d12Texture* right = sideBySide_ ? &sideBySideTexture_ : &rightTexture_;

    // Both variants share one layout, so one descriptor set serves either.
    planASet_ = pipelines_->AllocateDescriptors(planAPipelines_[0]);
    screen_VertexShader::Allocate(device, screenConstants_->View(), *planASet_);
    const d3d::ConstantBufferViewDesc planAConstants[] = {xglShaderConstants_->View(), stereoConstant_->View()};
    D3d12Texture* const planAInputs[] = {left, right};
    xgl_plan_a_PixelShader::Allocate(device, {planAConstants, planAInputs, &renderTarget_}, *planASet_);

    // Side-by-side input never reaches the chain (it always takes plan A); its image stands in
    // for both views so that every pass has live inputs. Each texture list gets its own recording
    // and final-pass descriptors, so that a frame reads and writes the list its level asks for.
    const d3d::ConstantBufferViewDesc xglConstants[] = {xglConstants_->View(), {0, 0}};
    for (std::size_t list = 0; list < passLists_.size(); ++list) {
        // RecordChain returns the inputs of the final pass, so it has to run before the
        // descriptors that bind them are allocated.
        const FinalPassInputs inputs = RecordChain(*passLists_[list], left, right, lutDiff_.get(), deconvLut_.get());
        xglSets_[list] = pipelines_->AllocateDescriptors(xglPipeline_);
        screen_VertexShader::Allocate(device, screenConstants_->View(), *xglSets_[list]);
        xgl_PixelShader::Allocate(device, {xglConstants, inputs, &renderTarget_}, *xglSets_[list]);
    }
}

// Draws the whole image in one pass. The pipeline follows from the constants in dependencies_, so
// DrawXGLPlane must have stored the frame's constants there first.
void LfdRendererResource::RunPlanA(bool clear) {
    const std::int32_t pipeline =
        planAPipelines_[std::size_t(lfd_renderer::ColourStepOf(dependencies_.xglBlock.constants))];
    context_->Reset(pipelines_->GetPipelineState(pipeline));
    d3d::GraphicsCommandList* list = context_->List();
    if (clear) {
        // Between passes the target rests in the common state; the clear needs it as a render target.
        d3d::Resource* target = renderTarget_.resource.get();
        const d3d::ResourceBarrier toTarget{target, 0xffffffffu, d3d::kStateCommon, d3d::kStateRenderTarget};
        const d3d::ResourceBarrier back{target, 0xffffffffu, d3d::kStateRenderTarget, d3d::kStateCommon};
        list->ResourceBarrier(1, &toTarget);
        list->ClearRenderTargetView(planASet_->rtvHandle, kOpaqueBlack, 0, nullptr);
        // Returns the target to its resting state, so that the pass recorded next finds it the
        // same whether or not a clear came before.
        list->ResourceBarrier(1, &back);
    }
    pipelines_->RecordPass(list, pipeline, *planASet_);
    context_->ExecuteAndWait();
}

// Prepares one frame: it settles the mode and the list, writes the constant buffers and then
// draws. The writes must come before the drawing, because both routes read these buffers through
// descriptors allocated at construction.
void LfdRendererResource::DrawXGLPlane(const XglShaderConstants& constants, std::int32_t level) {
    TraceScope scope("LfdRendererResource::", "DrawXGLPlane");
    auto& block = dependencies_.xglBlock;
    block.constants = constants;
    const xgl::RenderingPass pass = xgl::GetRenderingPass(level);
    // Mode 2 is the default and stays when the level enables no pass. Otherwise kind 2 gives mode
    // 0 on list 0, kind 1 gives mode 1 on list 1, and any other kind keeps mode 2 on list 1.
    block.crosstalkMode = 2;
    if (pass.enabled) {
        // A disabled pass leaves chainList_ at its previous value; it is still used for Bind
        // below, but the drawing then goes to plan A.
        chainList_ = pass.kind == 2 ? 0 : 1;
        block.crosstalkMode = pass.kind == 2 ? 0 : pass.kind == 1 ? 1 : 2;
    }
    const ScreenConstants screen{outputArea_.width, outputArea_.height, callerFlag_ ? 1 : 0, sideBySide_ ? 0 : 1};
    screenConstants_->Write(&screen, sizeof screen);
    // Must follow the assignment of block.constants, which would otherwise put the caller's word
    // back. The flag is the inverse of the separateTextures field above.
    block.constants.SetInt(kSideBySideWord, sideBySide_ ? 1 : 0);
    // Plan A reads only these shader constants, while the final pass of the chain reads the whole
    // block, written to xglConstants_ below.
    xglShaderConstants_->Write(&block.constants, sizeof block.constants);
    // The byte is inverted: 1 means stereo is off.
    const std::uint8_t mono = stereo_ ? 0 : 1;
    stereoConstant_->Write(&mono, sizeof mono);
    // Bind comes after the mode and constants are set in dependencies_, so that the pass list is
    // given this frame's values.
    passLists_[chainList_]->Bind(dependencies_, passListSize_);
    xglConstants_->Write(&block, sizeof block);
    // Side-by-side input and mono output take plan A whatever the level, and with a clear to
    // opaque black first.
    if (sideBySide_ || !stereo_)
        RunPlanA(true);
    else
        DrawStereoChain(pass);
}

void LfdRendererResource::DrawStereoChain(const xgl::RenderingPass& pass) {
    // Separate eye images at a level without correction also end in plan A, but here the target is
    // not cleared beforehand.
    if (!pass.enabled) return RunPlanA(false);
    passLists_[chainList_]->DrawAll(*context_);
    context_->Reset(pipelines_->GetPipelineState(xglPipeline_));
    // The descriptor set must have the same index as the pass list just drawn, since it binds the
    // textures that list wrote.
    pipelines_->RecordPass(context_->List(), xglPipeline_, *xglSets_[chainList_]);
    context_->ExecuteAndWait();
}

LfdRendererD3d12::LfdRendererD3d12(const D3d12RendererInput& init) {
    TraceScope scope("LfdRendererD3d12::", "LfdRendererD3d12");
    // Zeroed so that a Render before the first SetXgl works with defined constants.
    constants_.words.fill(0);
    resource_ = std::make_unique<LfdRendererResource>(init);
}

LfdRendererD3d12::~LfdRendererD3d12() {
    TraceScope scope("LfdRendererD3d12::", "~LfdRendererD3d12");
    // Released explicitly so that the teardown falls inside the trace scope; as a plain member it
    // would be destroyed after the scope had closed.
    resource_.reset();
}

void LfdRendererD3d12::SetXgl(const XglShaderConstants& constants) {
    TraceScope scope("LfdRendererD3d12::", "SetXgl");
    constants_ = constants;
}

void LfdRendererD3d12::SetHomography(const HomographyParam& homography) {
    TraceScope scope("LfdRendererD3d12::", "SetHomography");
    homographyEnabled_ = homography.enabled;
    for (std::size_t r = 0; r < 3; ++r) {
        const auto& a = homography.eye1[r];
        const auto& b = homography.eye2[r];
        homography_[r] = {a.x, a.y, a.z, a.w};
        homography_[3 + r] = {b.x, b.y, b.z, b.w};
    }
}

void LfdRendererD3d12::SetCrosstalkCorrectionLevel(std::int32_t level) {
    TraceScope scope("LfdRendererD3d12::", "SetCrosstalkCorrectionLevel");
    // Stored as given, with no range check; GetRenderingPass interprets it at the next Render.
    level_ = level;
}

void LfdRendererD3d12::Render() {
    TraceScope scope("LfdRendererD3d12::", "Render");
    // The layout word is patched in the resource's own block, so the constants stored by SetXgl
    // stay as the caller gave them from frame to frame.
    const XglShaderConstants constants = constants_;
    resource_->DrawXGLPlane(constants, level_);
}

std::unique_ptr<xr_compositor_if::LfdRendererD3d12> CreateLfdRendererD3d12(const D3d12RendererInput& init) {
    return std::make_unique<LfdRendererD3d12>(init);
}

}  // namespace vaxo::zorq::lfd_renderer_d3d12
