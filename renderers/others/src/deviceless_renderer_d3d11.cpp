/*
 * Draws a quad through the application's Direct3D 11 immediate context, from either one
 * side-by-side image or two separate eye views. Bind on the renderer only stores the flags; Draw
 * passes them to the core, which saves the context's state, binds the pipeline, vertex and pixel
 * stages, draws, and restores the state on return. Shaders, buffers, sampler and views are made
 * during construction, so a draw only refreshes constants and bindings. The immediate context is
 * not thread-safe, so a draw must not overlap other use of it.
 */
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "colour_constants.hpp"
#include "compositor/d3d11_graphics_utility.hpp"
#include "compositor/hlsl_bytecode.hpp"
#include "constant_block_buffer.hpp"
#include "context_state_guard.hpp"
#include "deviceless_hlsl.hpp"
#include "pixel_input_hlsl.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "others/deviceless_renderers.hpp"
#include "outer_view.hpp"

namespace vaxo::zorq::deviceless_renderer {

namespace {

namespace d3d = platform::d3d11;
namespace util = d3d11_graphics_utility;
using chrome_tracing_profiler::TraceScope;
using platform::RefPtr;
using util::ThrowIfFailed;
using xr_compositor_if::D3d11OuterTextures;
using xr_compositor_if::DevicelessDrawFlags;
using renderer_parts::ColourConstants;
using renderer_parts::ColourConstantsFrom;
using renderer_parts::ConstantBlockBuffer;
using renderer_parts::ContextStateGuard;
using renderer_parts::OuterTextureSet;
using renderer_parts::OuterView;

// Fills the first two components of flagWords in the HLSL. The shader picked in Bind, not these
// values, decides which images are sampled.
struct FlagBlock {
    std::int32_t secondFlag = 0;
    std::int32_t separateViews = 0;
};

// Holds borrowed pointers for the length of one Bind call. DrawQuad fills it by position, so the
// field order matters there.
struct PixelProgramInput {
    const ColourConstants* colour;
    FlagBlock flags;
    d3d::ShaderResourceView* sideBySide;
    d3d::ShaderResourceView* left;
    d3d::ShaderResourceView* right;
    d3d::RenderTargetView* target;
    d3d::SamplerState* sampler;
};

// Every program is built once: the single-image and the separate-views program, each with and
// without the colour conversion. A frame binds the one for its input and colour setting, so that
// no pixel runs branches that cannot change it.
class DevicelessPixelProgram {
public:
    explicit DevicelessPixelProgram(d3d::Device* device)
        : device_(device), colour_(device, sizeof(ColourConstants)), flags_(device, sizeof(FlagBlock)) {
        // The order follows the index: 0 is the single-image program and 1 the separate-views
        // program.
        const char* const programs[] = {kDevicelessSingleImageHlsl, kDevicelessPixelShaderHlsl};
        for (const bool separate : {false, true}) {
            for (const bool converting : {false, true}) {
                // HLSL needs declarations before their use, so the colour code and the input
                // structure go ahead of the main function that uses ApplyColourConstants and
                // VsToPs.
                const auto bytecode = graphics_utility::CompileHlsl(
                    renderer_parts::ColourConstantsHlslFor(converting) + renderer_parts::kQuadPixelInputHlsl + programs[separate],
                    "deviceless_ps", "ps_5_0");
                ThrowIfFailed(device_->CreatePixelShader(bytecode.data(), bytecode.size(), nullptr,
                                                         shaders_[separate][converting]));
            }
        }
    }

    void Bind(const PixelProgramInput& in) {
        RefPtr<d3d::DeviceContext> context;
        device_->GetImmediateContext(context);
        // Comparing with zero turns each setting into an index of 0 or 1. Separate views without
        // colour conversion, for example, picks shaders_[1][0].
        context->PSSetShader(shaders_[in.flags.separateViews != 0][in.colour->colorManagement != 0].get());
        colour_.Write(*context, *in.colour);
        flags_.Write(*context, in.flags);
        // The order gives the registers: colour constants in b0, flags in b1.
        d3d::Buffer* const buffers[] = {colour_.get(), flags_.get()};
        context->PSSetConstantBuffers(0, 2, buffers);
        context->PSSetSamplers(0, 1, &in.sampler);
        // All three slots are set for either program, in the order t0, t1, t2. The single-image
        // program declares only t0 and ignores the others.
        d3d::ShaderResourceView* const views[] = {in.sideBySide, in.left, in.right};
        context->PSSetShaderResources(0, 3, views);
        context->OMSetRenderTargets(1, &in.target, nullptr);
    }

private:
    // Kept as a plain pointer without a reference, so the device must outlive this object.
    d3d::Device* device_;
    RefPtr<d3d::PixelShader> shaders_[2][2];  // by separate views, then by colour conversion
    ConstantBlockBuffer colour_;
    ConstantBlockBuffer flags_;
};

class DevicelessRendererCore {
public:
    DevicelessRendererCore(const D3d11OuterTextures& init, const ConstantBufferParam& setup) : init_(init) {
        TraceScope scope("DevicelessRendererCore::", "RendererCore");
        CreateRenderResouces(setup.width, setup.height);
        TraceScope bind("DevicelessRendererCore::", "Bind");
        colour_ = ColourConstantsFrom(setup);
    }

    void DrawQuad(std::uint8_t secondFlag, std::uint8_t separateViews) {
        TraceScope scope("DevicelessRendererCore::", "DrawQuad");
        // Created before anything is bound, so that it records the application's state and not the
        // frame's. Its destructor puts that state back after the draw.
        ContextStateGuard saved(init_.device);
        RefPtr<d3d::DeviceContext> context;
        init_.device->GetImmediateContext(context);
        pipelineState_->Bind();
        d3d::RenderTargetView* none = nullptr;
        // The application may have left one of the input textures bound as its target. Direct3D 11
        // would then put null in the shader slot instead of the view, so the output is emptied
        // before the pixel program binds its views.
        context->OMSetRenderTargets(1, &none, nullptr);
        vertexShader_->Bind(*quad_);
        pixelProgram_->Bind({&colour_,
                             {secondFlag, separateViews},
                             view_->GetSideBySide(),
                             view_->GetLeftSide(),
                             view_->GetRightSide(),
                             view_->GetRenderTarget(),
                             sampler_.get()});
        // The size comes from the setup values and is not read from the target texture.
        util::SetViewport(init_.device, width_, height_);
        // Six vertices without an index buffer make the quad's two triangles.
        context->Draw(6, 0);
    }

private:
    void CreateRenderResouces(std::int32_t width, std::int32_t height) {
        TraceScope scope("DevicelessRendererCore::", "CreateRenderResouces");
        // These objects depend on the device alone and are made once; the size and the views below
        // are set on each call.
        if (firstCreation_) {
            pipelineState_ = std::make_unique<util::RenderPipelineState>(init_.device);
            vertexShader_ = std::make_unique<util::QuadVertexShader>(init_.device);
            quad_ = std::make_unique<util::QuadBuffer>(init_.device);
            pixelProgram_ = std::make_unique<DevicelessPixelProgram>(init_.device);
            util::CreateSamplerState(init_.device, sampler_);
            firstCreation_ = false;
        }
        width_ = width;
        height_ = height;
        view_ = std::make_unique<OuterView>(
            init_.device, OuterTextureSet{init_.texture, init_.leftTexture, init_.rightTexture, init_.renderTarget});
    }

    std::unique_ptr<util::QuadVertexShader> vertexShader_;
    std::unique_ptr<util::QuadBuffer> quad_;
    std::unique_ptr<DevicelessPixelProgram> pixelProgram_;
    std::unique_ptr<util::RenderPipelineState> pipelineState_;
    std::unique_ptr<OuterView> view_;
    // Both defaults are replaced by the setup's size before the constructor ends.
    std::int32_t width_ = 3840;
    std::int32_t height_ = 2160;
    RefPtr<d3d::SamplerState> sampler_;
    D3d11OuterTextures init_;
    ColourConstants colour_{};
    bool firstCreation_ = true;
};

class DevicelessRendererD3d11 final : public xr_compositor_if::DevicelessRendererD3d11 {
public:
    DevicelessRendererD3d11(const D3d11OuterTextures& init, const ConstantBufferParam& setup) {
        TraceScope scope("DevicelessRendererD3d11::", "RendererD3d11");
        core_ = std::make_unique<DevicelessRendererCore>(init, setup);
    }
    ~DevicelessRendererD3d11() override {
        TraceScope scope("DevicelessRendererD3d11::", "~RendererD3d11");
        // Released here and not by the member's own destructor, so that the trace scope also
        // covers the release.
        core_.reset();
    }
    void Bind(const DevicelessDrawFlags& flags) override {
        TraceScope scope("DevicelessRendererD3d11::", "Bind");
        // Takes effect at the next Draw. Before the first Bind both flags are 0, which selects the
        // single-image program.
        separateViews_ = flags.twoTextureInput;
        secondFlag_ = 0;
    }
    void Draw() override {
        TraceScope scope("DevicelessRendererD3d11::", "Draw");
        core_->DrawQuad(secondFlag_, separateViews_);
    }

private:
    std::uint8_t separateViews_ = 0;
    std::uint8_t secondFlag_ = 0;
    std::unique_ptr<DevicelessRendererCore> core_;
};

}  // namespace

// A shader that cannot be created throws out of this call, so the caller gets either a complete
// renderer or an exception.
std::unique_ptr<xr_compositor_if::DevicelessRendererD3d11> CreateDevicelessRendererD3d11(
    const D3d11OuterTextures& textures, const ConstantBufferParam& setup) {
    return std::make_unique<DevicelessRendererD3d11>(textures, setup);
}

}  // namespace vaxo::zorq::deviceless_renderer
