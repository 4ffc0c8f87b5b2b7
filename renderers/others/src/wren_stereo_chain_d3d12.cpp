/*
 * Runs the corrected stereo chain on Direct3D 12. Construction uploads two lookup textures, builds
 * the final pipeline and records the light-field passes twice, once per texture list, with a
 * descriptor set for each recording. Drawing picks a recording, refreshes the constants, replays
 * the passes and then submits the final pass over a cleared target. The pass list and the
 * descriptor set must be picked by the same index, because the final pass reads what its own list
 * wrote.
 */
#include "wren_stereo_chain_d3d12.hpp"

#include "compositor/hlsl_bytecode.hpp"
#include "lfd/d3d12_pass_shaders.hpp"
#include "screen_vertex_hlsl.hpp"
#include "wren_xgl_hlsl.hpp"

namespace vaxo::zorq::wren_renderer {

namespace {

namespace d3d = platform::d3d12;
namespace util = d3d12_graphics_utility;
namespace lfd12 = lfd_renderer_d3d12;
using platform::dxgi::Format;

// Holds the 852-byte block and is a multiple of 256, as Direct3D 12 requires of constant buffer
// view sizes.
constexpr std::uint32_t kStereoChainXglBufferBytes = 1024;

struct ScreenConstants {
    std::int32_t width, height, callerFlag, separateTextures;
};
static_assert(sizeof(ScreenConstants) == 16);

// The final pass is HLSL on both stages: the screen vertex program, b0 its constants.
util::VertexStageDesc ScreenVertexStage() {
    util::VertexStageDesc desc;
    desc.bytecode = graphics_utility::CompileHlsl(renderer_parts::kScreenVertexShaderHlsl, "wren_screen_vs", "vs_5_0");
    desc.inputElements = lfd12::screen_VertexShader::GetInputLayout();
    desc.ranges = {{d3d::DescriptorRangeType::Cbv, 1, 0, 0, d3d::kRangeFlagNone, d3d::kDescriptorRangeOffsetAppend}};
    desc.descriptorCount = 1;
    return desc;
}

// The light-field final pass's registers, with the Wren program.
util::ShaderStageDesc XglPixelStage() {
    // Only the bytecode is replaced, so the program must keep to the registers that the
    // light-field description declares.
    util::ShaderStageDesc desc = lfd12::xgl_PixelShader::GetPixelShader();
    desc.bytecode = graphics_utility::CompileHlsl(XglPixelShaderD3d12Hlsl(), "wren_xgl_ps", "ps_5_0");
    return desc;
}

// The copy is recorded on the context's open list, so the upload resource goes back to the caller,
// who must keep it alive until that list has run.
std::unique_ptr<lfd12::D3d12Texture> Table(const StereoChainInput& in, Format format, std::uint32_t texelBytes,
                                           const void* texels, platform::RefPtr<d3d::Resource>& upload) {
    return lfd12::CreateTexture(in.device, *in.context, format, xgl::kLutSide, xgl::kLutSide,
                                xgl::kLutSide * texelBytes, texels, upload);
}

}  // namespace

WrenStereoChainD3d12::WrenStereoChainD3d12(const StereoChainInput& input)
    : input_(input),
      dependencies_(MakeShaderDependencies(input.drawSettings, input.width, input.height)),
      size_{input.width, input.height, input.callerFlag ? 1 : 0, 0} {
    const auto lut = xgl::LutBuilderParameters::FromDrawSettings(input.drawSettings);
    // Opens the command list before the two tables record their copies; the submission below
    // completes both uploads before anything reads the textures.
    input_.context->Reset(nullptr);
    const auto deconv = xgl::XglParameterBuilder{lut}.Build();
    deconvLut_ = Table(input_, Format::R8Unorm, 1, deconv.data(), deconvUpload_);
    const auto diff = xgl::XglAndDRpre_LUT_gray_ParameterBuilder{lut}.Build();
    lutDiff_ = Table(input_, Format::R32Float, 4, diff.data(), lutDiffUpload_);
    input_.context->ExecuteAndWait();

    d3d::Device* device = input_.device;
    const auto& passes = dependencies_.passes;
    twoChannelList_ = std::make_unique<lfd12::XglTextureList>(device, passes, passes.pickMinParameters, input.width,
                                                              input.height, true);
    fourChannelList_ = std::make_unique<lfd12::XglTextureList>(device, passes, passes.pickMinParameters, input.width,
                                                               input.height, false);
    // Index 0 takes the two-channel textures and index 1 the four-channel ones; Draw relies on
    // this order.
    for (const int list : {0, 1})
        passLists_[std::size_t(list)] = std::make_unique<lfd12::XglDependentShaderList>(
            device, input_.context->List(), input.nodeMask, list == 1 ? fourChannelList_.get() : twoChannelList_.get(),
            passes, passes.pickMinParameters, size_);
    pipelines_ = std::make_unique<util::PipelineStateManager>(device, input.nodeMask,
                                                              util::RenderArea{input.width, input.height, 0, 0});
    // The pipeline is built for the typed view format of the target, so this object serves only
    // targets of that format.
    xglPipeline_ = pipelines_->CreateGraphicsPipeline(ScreenVertexStage(), XglPixelStage(),
                                                      util::TypedViewFormat(input_.target.format));
    screenConstants_ = std::make_unique<lfd12::UploadBuffer>(device, input.nodeMask, 256);
    xglConstants_ = std::make_unique<lfd12::UploadBuffer>(device, input.nodeMask, kStereoChainXglBufferBytes);

    // The passes are recorded once per texture list, wired as every frame runs them.
    const d3d::ConstantBufferViewDesc constants[] = {xglConstants_->View(), {0, 0}};
    for (std::size_t list = 0; list < passLists_.size(); ++list) {
        const lfd12::FinalPassInputs inputs =
            lfd12::RecordChain(*passLists_[list], &input_.left, &input_.right, lutDiff_.get(), deconvLut_.get());
        xglSets_[list] = pipelines_->AllocateDescriptors(xglPipeline_);
        lfd12::screen_VertexShader::Allocate(device, screenConstants_->View(), *xglSets_[list]);
        lfd12::xgl_PixelShader::Allocate(device, {constants, inputs, &input_.target}, *xglSets_[list]);
    }
}

WrenStereoChainD3d12::~WrenStereoChainD3d12() = default;

// Uses one of the two recordings for the frame. Both constant buffers are rewritten here, so the
// previous frame's work must have finished, which the wait at the end ensures.
void WrenStereoChainD3d12::Draw(const WrenXglShaderConstants& block, const ChainSelection& chain,
                                const util::RenderArea& area) {
    lfd12::XglDependentShaderList& passes = *passLists_[chain.fourChannelList ? 1 : 0];
    util::PassDescriptors& xglSet = *xglSets_[chain.fourChannelList ? 1 : 0];
    // The block is stored before the passes are bound, because their colour rows are copied out of
    // it. Stored later, the passes would run with the previous frame's colours.
    dependencies_.xglBlock.constants = block;
    dependencies_.xglBlock.crosstalkMode = chain.mode;
    // The last field is 1 because the eyes come as separate textures; the size record of the
    // passes keeps 0 there.
    const ScreenConstants screen{input_.width, input_.height, input_.callerFlag ? 1 : 0, 1};
    screenConstants_->Write(&screen, sizeof screen);
    passes.Bind(PassListDependencies(dependencies_), size_);
    xglConstants_->Write(&dependencies_.xglBlock, sizeof dependencies_.xglBlock);
    // The output area can change from frame to frame without new descriptors.
    xglSet.renderArea = area;

    passes.DrawAll(*input_.context);
    // The passes were submitted first, so the list is reopened here with the final pipeline as its
    // initial state.
    input_.context->Reset(pipelines_->GetPipelineState(xglPipeline_));
    d3d::GraphicsCommandList* list = input_.context->List();
    d3d::Resource* target = input_.target.resource.get();
    // The index 0xffffffff addresses all subresources of the target.
    const d3d::ResourceBarrier toTarget{target, 0xffffffffu, d3d::kStateCommon, d3d::kStateRenderTarget};
    const d3d::ResourceBarrier back{target, 0xffffffffu, d3d::kStateRenderTarget, d3d::kStateCommon};
    constexpr float kOpaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    list->ResourceBarrier(1, &toTarget);
    // No rectangles are given, so the clear reaches the whole target, including any border outside
    // the output area.
    list->ClearRenderTargetView(xglSet.rtvHandle, kOpaqueBlack, 0, nullptr);
    list->ResourceBarrier(1, &back);
    pipelines_->RecordPass(list, xglPipeline_, xglSet);
    input_.context->ExecuteAndWait();
}

}  // namespace vaxo::zorq::wren_renderer
