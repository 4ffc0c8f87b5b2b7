/*
 * Weaves a left and a right eye image into the application's Direct3D 12 render target, on the
 * application's own command queue. The public renderer's setters store constants, level and stereo
 * flag, and Render hands them to WrenRendererResource::DrawXGLPlane. That method computes the fit,
 * fills two upload buffers, then either runs the stereo chain or records the single plan-A pass.
 * The plan-A descriptors are written once at construction, so a later draw changes the buffer
 * contents and the render area but not the views. Construction throws when a needed pointer is
 * null or the output size is not positive.
 */
#include <memory>
#include <stdexcept>
#include <string>

#include "compositor/d3d12_graphics_utility.hpp"
#include "compositor/hlsl_bytecode.hpp"
#include "mapped_upload_buffer.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "others/wren_renderers.hpp"
#include "pixel_input_hlsl.hpp"
#include "wren_hlsl.hpp"
#include "wren_stereo_chain_d3d12.hpp"
#include "wren_weaving.hpp"

namespace vaxo::zorq::wren_renderer {

namespace {

namespace d3d = platform::d3d12;
namespace util = d3d12_graphics_utility;
using chrome_tracing_profiler::TraceScope;
using platform::RefPtr;
using renderer_parts::MappedUploadBuffer;
using util::ThrowIfFailed;
using xr_compositor_if::D3d12RendererInput;
using xr_compositor_if::HomographyParam;

// Both sizes are multiples of 256, as Direct3D 12 requires of a constant buffer view. The plan-A
// shader declares 25 rows of 16 bytes in b0, 400 bytes in all, which fit in 512; b1 needs a single
// row.
constexpr std::uint32_t kXglBufferBytes = 512;
constexpr std::uint32_t kStereoBufferBytes = 256;

// The plan-A program: the quad's place in the output area, b0 the block (the side-by-side flag
// at word 26, the fit from word 28), b1 the stereo constant (its first byte is the mono flag),
// t0 left (or the side-by-side image, read by halves), t1 right.
std::string PlanAPixelShaderHlsl() {
    // The word index is spliced in from the C++ constant, so the shader text and the WithFit call
    // in DrawXGLPlane share one value. Mono masks the low byte because DrawXGLPlane writes a
    // single byte of that row.
    const std::string blocks = "#define WREN_FIT_WORD " + std::to_string(kFitWordD3d12) + R"(
cbuffer Xgl : register(b0) { float4 xgl[25]; };
cbuffer Stereo : register(b1) { float4 stereoWords; };
bool Mono() { return (asuint(stereoWords.x) & 0xffu) != 0; }
)";
    // With the side-by-side flag set, both eyes sample t0: an eye.x of 0.5 reads x = 0.25 for the
    // left eye and 0.75 for the right. In mono the left colour is passed twice, so both views show
    // the same picture.
    const std::string body = "static const int kSideBySideWord = " + std::to_string(kSideBySideWordD3d12) + R"(;
float4 main(VsToPs input) : SV_Target {
    float2 eye;
    if (!FittedEyePosition(input.texcoord, eye)) return kBlack;
    float4 l, r;
    if (asint(Word(kSideBySideWord)) != 0) {
        l = LoadNearest(leftEye, float2(0.5 * eye.x, eye.y));
        r = LoadNearest(leftEye, float2(0.5 + 0.5 * eye.x, eye.y));
    } else {
        l = LoadNearest(leftEye, eye);
        r = LoadNearest(rightEye, eye);
    }
    return Interleave(input.texcoord, l, Mono() ? l : r);
}
)";
    // HLSL needs a name declared before its use, so the order counts: the input struct and the
    // loader first, then the blocks, the weaving and eye helpers, and last the body that calls
    // them.
    return std::string(renderer_parts::kQuadPixelInputHlsl) + renderer_parts::kLoadNearestHlsl + blocks + kWeavingHlsl +
           kEyeImagesHlsl + body;
}

util::ShaderStageDesc PlanAPixelStage() {
    util::ShaderStageDesc stage;
    stage.bytecode = graphics_utility::CompileHlsl(PlanAPixelShaderHlsl(), "wren_plan_a_ps", "ps_5_0");
    // Offsets are appended, so the table runs b0, b1, t0, t1 in slots 0 to 3. AllocateHeap writes
    // its views in this order, and descriptorCount must stay the sum of both ranges, 2 + 2.
    stage.ranges = {
        {d3d::DescriptorRangeType::Cbv, 2, 0, 0, d3d::kRangeFlagNone, d3d::kDescriptorRangeOffsetAppend},
        {d3d::DescriptorRangeType::Srv, 2, 0, 0, d3d::kRangeFlagNone, d3d::kDescriptorRangeOffsetAppend},
    };
    stage.descriptorCount = 4;
    return stage;
}

// Passes a pointer through or throws on null, so that it can check arguments inside the
// constructor's initialiser list, before they are dereferenced.
template <class T>
T* Required(T* object) {
    if (object == nullptr) throw std::runtime_error("Error");
    return object;
}

// Taking the device from the queue ensures that resources and command lists made with it belong to
// the device that will execute them.
RefPtr<d3d::Device> DeviceOf(d3d::CommandQueue* queue) {
    RefPtr<d3d::Device> device;
    queue->GetDevice(device);
    return device;
}

RefPtr<d3d::Resource> Share(d3d::Resource* resource) { return RefPtr<d3d::Resource>::Share(resource); }

// The application's images and target, the plan-A pipeline with its descriptors, and the
// command context on the application's queue.
class WrenRendererResource {
public:
    // Initialisers run in member declaration order: device_ and sideBySide_ come first because the
    // later ones read them. For side-by-side input left_ and right_ both name init.texture, so the
    // second SRV slot still gets a real resource; leftTexture and rightTexture are then not looked
    // at.
    explicit WrenRendererResource(const D3d12RendererInput& init)
        : device_(DeviceOf(Required(init.commandQueue))),
          sideBySide_(init.multiPass == 0),
          left_(Share(Required(sideBySide_ ? init.texture : init.leftTexture))),
          right_(Share(Required(sideBySide_ ? init.texture : init.rightTexture))),
          target_(Share(Required(init.renderTarget))),
          outputWidth_(static_cast<std::uint32_t>(init.width)),
          outputHeight_(static_cast<std::uint32_t>(init.height)),
          xglBuffer_(device_.get(), init.nodeMask, kXglBufferBytes),
          stereoBuffer_(device_.get(), init.nodeMask, kStereoBufferBytes),
          pipelines_(device_.get(), init.nodeMask, {init.width, init.height, 0, 0}),
          context_(device_.get(), init.commandQueue) {
        TraceScope scope("WrenRendererResource::", "WrenRendererResource");
        if (init.width <= 0 || init.height <= 0) throw std::runtime_error("The output size must be positive.");
        planA_ = pipelines_.CreateGraphicsPipeline(util::CompileQuadVertexShader(), PlanAPixelStage(),
                                                   util::TypedViewFormat(target_->GetDesc().format));
        // Needs planA_, since the descriptor set is allocated for that pipeline.
        AllocateHeap();
        // The chain takes separate eye textures, so side-by-side input leaves chain_ null and
        // DrawXGLPlane falls back to plan A. It receives the address of context_, which must
        // therefore outlive it.
        if (!sideBySide_)
            chain_ = std::make_unique<WrenStereoChainD3d12>(StereoChainInput{
                device_.get(), &context_, init.nodeMask, {left_, left_->GetDesc().format},
                {right_, right_->GetDesc().format}, {target_, target_->GetDesc().format}, init.drawSettings,
                init.width, init.height, init.submitOption != 0});
    }

    // Both switches set a flag that the next DrawXGLPlane reads; no GPU work happens here.
    void EnableStereo() { stereo_ = true; }
    void DisableStereo() { stereo_ = false; }

    // Separate eye textures in stereo run the chain of a correcting level; everything else plan A.
    void DrawXGLPlane(const WrenXglShaderConstants& xgl, std::int32_t level) {
        TraceScope scope("WrenRendererResource::", "DrawXGLPlane");
        const auto eye = left_->GetDesc();
        // A side-by-side image holds two eyes, so the fit must see half its width: 3840 gives 1920
        // per eye.
        const std::uint32_t eyeWidth = sideBySide_ ? static_cast<std::uint32_t>(eye.width) >> 1
                                                   : static_cast<std::uint32_t>(eye.width);
        const auto target = target_->GetDesc();
        const auto targetWidth = static_cast<std::uint32_t>(target.width);
        const Origin origin = CentringOrigin(targetWidth, target.height, outputWidth_, outputHeight_);
        // Set on each draw, before the branch below, because both RecordPass and the chain take
        // their area from it.
        planASet_->renderArea = util::RenderArea{static_cast<std::int32_t>(outputWidth_),
                                                 static_cast<std::int32_t>(outputHeight_),
                                                 static_cast<std::int32_t>(origin.x),
                                                 static_cast<std::int32_t>(origin.y)};
        const Fit fit =
            ComputeFit<float>(eyeWidth, eye.height, targetWidth, target.height, outputWidth_, outputHeight_);
        // The fit goes into a copy, so the caller's constants stay unfitted and the next draw
        // starts from them again.
        WrenXglShaderConstants block = WithFit(xgl, fit, kFitWordD3d12);
        block.SetInt(kSideBySideWordD3d12, sideBySide_ ? 1 : 0);
        xglBuffer_.Write(&block, sizeof block);
        const std::uint8_t mono = stereo_ ? 0 : 1;
        stereoBuffer_.Write(&mono, sizeof mono);
        // Decided before context_ is reset for plan A, so the chain starts without commands
        // recorded here. All three conditions are needed: chain_ is null for side-by-side input,
        // mono has no second view to correct, and some levels select no correction.
        if (const ChainSelection chain = SelectChain(level); chain_ && stereo_ && chain.corrected)
            return chain_->Draw(block, chain, *planASet_->renderArea);

        context_.Reset(pipelines_.GetPipelineState(planA_));
        d3d::GraphicsCommandList* list = context_.List();
        // A clear needs the render-target state, and 0xffffffff names all subresources. The target
        // goes back to the common state afterwards because the pass has its own barrier entry for
        // it in planASet_.
        const d3d::ResourceBarrier toTarget{target_.get(), 0xffffffffu, d3d::kStateCommon, d3d::kStateRenderTarget};
        const d3d::ResourceBarrier back{target_.get(), 0xffffffffu, d3d::kStateRenderTarget, d3d::kStateCommon};
        constexpr float kOpaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        list->ResourceBarrier(1, &toTarget);
        // With no rectangles given the whole target is cleared, so whatever lies outside the
        // render area ends up opaque black.
        list->ClearRenderTargetView(planASet_->rtvHandle, kOpaqueBlack, 0, nullptr);
        list->ResourceBarrier(1, &back);
        pipelines_.RecordPass(list, planA_, *planASet_);
        // Each constant buffer exists once and is rewritten in place by the next draw, which is
        // why plan A waits here.
        context_.ExecuteAndWait();
    }

private:
    void AllocateHeap() {
        TraceScope scope("WrenRendererResource::", "AllocateHeap");
        planASet_ = pipelines_.AllocateDescriptors(planA_);
        if (!planASet_->table1) throw std::runtime_error("Error");
        const auto increment = device_->GetDescriptorHandleIncrementSize(d3d::DescriptorHeapType::CbvSrvUav);
        // Steps through the table by the device's descriptor size: with an increment of 32, at(3)
        // is 96 bytes past the start.
        auto at = [&](std::size_t i) { return d3d::CpuDescriptorHandle{planASet_->table1->cpu.ptr + i * increment}; };
        const auto xglView = xglBuffer_.View();
        const auto stereoView = stereoBuffer_.View();
        device_->CreateConstantBufferView(&xglView, at(0));
        device_->CreateConstantBufferView(&stereoView, at(1));
        // A shader resource view cannot have a typeless format, so the texture's own format goes
        // through TypedViewFormat first.
        const auto leftView = util::GetShaderResourceViewDesc(util::TypedViewFormat(left_->GetDesc().format));
        const auto rightView = util::GetShaderResourceViewDesc(util::TypedViewFormat(right_->GetDesc().format));
        device_->CreateShaderResourceView(left_.get(), &leftView, at(2));
        device_->CreateShaderResourceView(right_.get(), &rightView, at(3));
        util::CreateTargetView(device_.get(), target_.get(), planASet_->rtvHandle);
        planASet_->barriers = {{left_.get(), d3d::kStatePixelShaderResource},
                               {target_.get(), d3d::kStateRenderTarget}};
        // In side-by-side mode right_ is the same resource as left_, already listed above; a
        // second entry would ask for the same transition twice.
        if (!sideBySide_) planASet_->barriers.push_back({right_.get(), d3d::kStatePixelShaderResource});
    }

    RefPtr<d3d::Device> device_;
    bool sideBySide_;
    RefPtr<d3d::Resource> left_, right_, target_;
    std::uint32_t outputWidth_, outputHeight_;
    MappedUploadBuffer xglBuffer_;
    MappedUploadBuffer stereoBuffer_;
    util::PipelineStateManager pipelines_;
    std::int32_t planA_ = 0;
    std::unique_ptr<util::PassDescriptors> planASet_;
    util::CommandContext context_;
    // Declared after context_ and so destroyed before it, which keeps the pointer held by the
    // chain valid.
    std::unique_ptr<WrenStereoChainD3d12> chain_;
    // Starts in mono until EnableStereo is called.
    bool stereo_ = false;
};

class WrenRendererD3d12 final : public xr_compositor_if::WrenRendererD3d12 {
public:
    explicit WrenRendererD3d12(const D3d12RendererInput& init) {
        TraceScope scope("WrenRendererD3d12::", "WrenRendererD3d12");
        resource_ = std::make_unique<WrenRendererResource>(init);
    }
    // Resetting explicitly keeps the release of the GPU objects inside the trace scope; left to
    // member destruction, it would happen after the scope had closed.
    ~WrenRendererD3d12() override {
        TraceScope scope("WrenRendererD3d12::", "~WrenRendererD3d12");
        resource_.reset();
    }
    void SetXgl(const WrenXglShaderConstants& xgl) override {
        TraceScope scope("WrenRendererD3d12::", "SetXgl");
        xgl_ = xgl;
    }
    // Stored like the other renderers do; the plan-A pass does not warp.
    void SetHomography(const HomographyParam& homography) override {
        TraceScope scope("WrenRendererD3d12::", "SetHomography");
        homography_ = homography;
    }
    // Kept as given; SelectChain interprets it on the next Render.
    void SetCrosstalkCorrectionLevel(std::int32_t level) override {
        TraceScope scope("WrenRendererD3d12::", "SetCrosstalkCorrectionLevel");
        level_ = level;
    }
    void EnableStereo() override { resource_->EnableStereo(); }
    void DisableStereo() override { resource_->DisableStereo(); }
    void Render() override {
        TraceScope scope("WrenRendererD3d12::", "Render");
        resource_->DrawXGLPlane(xgl_, level_);
    }

private:
    std::unique_ptr<WrenRendererResource> resource_;
    HomographyParam homography_{};
    std::int32_t level_ = 0;
    WrenXglShaderConstants xgl_;
};

}  // namespace

// Exceptions from construction, such as the one for a null texture or queue, pass through to the
// caller.
std::unique_ptr<xr_compositor_if::WrenRendererD3d12> CreateWrenRendererD3d12(const D3d12RendererInput& input) {
    return std::make_unique<WrenRendererD3d12>(input);
}

}  // namespace vaxo::zorq::wren_renderer
