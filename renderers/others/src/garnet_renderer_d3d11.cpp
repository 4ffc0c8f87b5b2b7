/*
 * Draws the Garnet panel with Direct3D 11, reading the eye images and writing the target that the
 * application hands over. Construction compiles both shaders and creates the quad, sampler and
 * views; after that, Bind stores a frame's parameters and Draw renders with the last stored ones.
 * A draw goes through RendererCore, which binds the pixel program with its two constant blocks,
 * then the vertex program with the quad, and issues six vertices. The colour constants are worked
 * out once from the setup, while the homography block is rebuilt for each draw.
 */
#include <memory>
#include <string>

#include "compositor/d3d11_graphics_utility.hpp"
#include "compositor/hlsl_bytecode.hpp"
#include "constant_block_buffer.hpp"
#include "context_state_guard.hpp"
#include "garnet_constants.hpp"
#include "garnet_hlsl.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "others/garnet_renderers.hpp"
#include "outer_view.hpp"
#include "pixel_input_hlsl.hpp"
#include "screen_vertex_hlsl.hpp"

namespace vaxo::zorq::garnet_renderer_d3d11 {

namespace {

namespace d3d = platform::d3d11;
namespace util = d3d11_graphics_utility;
using chrome_tracing_profiler::TraceScope;
using garnet_renderer::GarnetColorConstants;
using garnet_renderer::GarnetHomographyConstants;
using garnet_renderer::GarnetScreenConstants;
using platform::RefPtr;
using renderer_parts::ConstantBlockBuffer;
using util::ThrowIfFailed;
using xr_compositor_if::ConstantBufferParam;
using xr_compositor_if::D3d11OuterTextures;
using xr_compositor_if::GarnetDrawParam;

// GetImmediateContext adds a reference to the context it returns; holding it in a RefPtr gives
// that reference back when the caller's local goes out of scope.
RefPtr<d3d::DeviceContext> ContextOf(d3d::Device* device) {
    RefPtr<d3d::DeviceContext> context;
    device->GetImmediateContext(context);
    return context;
}

}  // namespace

namespace generated {

// Keeps a plain device pointer without a reference, so the device has to outlive this object.
class screen_VertexShader {
public:
    explicit screen_VertexShader(d3d::Device* device) : device_(device), constants_(device, sizeof(GarnetScreenConstants)) {
        const auto bytecode =
            graphics_utility::CompileHlsl(renderer_parts::kScreenVertexShaderHlsl, "screen_vs", "vs_5_0");
        // Direct3D 11 checks an input layout against the input signature in the vertex shader's
        // bytecode, so the shader and its layout are created from the same compiled result.
        util::CompileVertexShader{device, bytecode.data(), bytecode.size(), util::GetPosition2dInputLayout()}.Create(
            shader_, layout_);
    }
    // The screen block carries the viewport size that the pixel program later uses as the output
    // size for its letter box, so it must agree with the viewport set for the draw.
    void Bind(const GarnetScreenConstants& screen, util::QuadBuffer& quad) {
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

// What one Bind needs. The colour block is borrowed through a pointer and read only during Bind,
// while the homography block is held by value because it is built afresh for the draw.
struct homography_PixelShaderParameters {
    const GarnetColorConstants* colour;
    GarnetHomographyConstants homography;
    d3d::ShaderResourceView* sideBySide;
    d3d::ShaderResourceView* left;
    d3d::ShaderResourceView* right;
    d3d::RenderTargetView* target;
    d3d::SamplerState* sampler;
};

// The colour constants are fixed for the renderer's life, so the shader is built in the one colour
// form they need.
class homography_PixelShader {
public:
    homography_PixelShader(d3d::Device* device, bool convertsColour)
        : device_(device),
          colour_(device, sizeof(GarnetColorConstants)),
          homography_(device, sizeof(GarnetHomographyConstants)) {
        // HLSL needs a function declared before it is called, so the order of the pieces matters:
        // main calls ShadeGarnetPixel, which calls the colour and nearest-texel functions placed
        // ahead of it.
        const auto bytecode = graphics_utility::CompileHlsl(
            renderer_parts::ColourConstantsHlslFor(convertsColour) + renderer_parts::kScreenVertexPixelInputHlsl +
                renderer_parts::kLoadNearestHlsl + garnet_renderer::kGarnetShadingHlsl +
                garnet_renderer::kGarnetD3d11MainHlsl,
            "garnet_homography_ps", "ps_5_0");
        ThrowIfFailed(device_->CreatePixelShader(bytecode.data(), bytecode.size(), nullptr, shader_));
    }
    void Bind(const homography_PixelShaderParameters& in) {
        auto context = ContextOf(device_);
        context->PSSetShader(shader_.get());
        colour_.Write(*context, *in.colour);
        d3d::Buffer* const colour[] = {colour_.get()};
        // Slot 0 is the colour block's register and slot 1 below is b1, where the shading code
        // declares the homography block. Swapping them would feed matrices to the colour code.
        context->PSSetConstantBuffers(0, 1, colour);
        homography_.Write(*context, in.homography);
        d3d::Buffer* const homography[] = {homography_.get()};
        context->PSSetConstantBuffers(1, 1, homography);
        context->PSSetSamplers(0, 1, &in.sampler);
        // The array order gives the registers: t0 side-by-side, t1 left, t2 right. The shader
        // picks between them by the separate-eye word and the panel half.
        d3d::ShaderResourceView* const views[] = {in.sideBySide, in.left, in.right};
        context->PSSetShaderResources(0, 3, views);
        context->OMSetRenderTargets(1, &in.target, nullptr);
    }

private:
    d3d::Device* device_;
    ConstantBlockBuffer colour_;
    ConstantBlockBuffer homography_;
    RefPtr<d3d::PixelShader> shader_;
};

}  // namespace generated

namespace {

// Owns the device objects and does the drawing. The textures, size and colour constants are fixed
// at construction; just the frame's parameters vary between draws.
class RendererCore {
public:
    RendererCore(const D3d11OuterTextures& init, const ConstantBufferParam& setup) : init_(init) {
        TraceScope scope("RendererCore::", "RendererCore");
        // Must come before the resources are created, because the pixel shader is compiled for the
        // colour form that colour_.colorManagement selects.
        colour_ = renderer_parts::ColourConstantsFrom(setup);
        CreateRenderResouces(setup.width, setup.height);
        TraceScope bind("RendererCore::", "Bind");
    }

    void DrawQuad(const GarnetDrawParam& frame) {
        TraceScope scope("RendererCore::", "DrawQuad");
        // Stays alive until the end of the draw, so the bindings made below fall within its scope.
        renderer_parts::ContextStateGuard saved(init_.device);
        auto context = ContextOf(init_.device);
        pipelineState_->Bind();
        // Direct3D 11 binds null in place of a shader resource view whose resource is still bound
        // as an output. Clearing the render target first keeps an eye image from being dropped
        // that way; the pixel shader's Bind sets the real target afterwards.
        d3d::RenderTargetView* none = nullptr;
        context->OMSetRenderTargets(1, &none, nullptr);
        // Both optional fields are passed on here, so this renderer honours separate eye textures
        // and, with blend on, writes the sampled alpha instead of 1.
        pixelShader_->Bind({&colour_,
                            garnet_renderer::HomographyConstantsFrom(frame, {true, true}),
                            view_->GetSideBySide(),
                            view_->GetLeftSide(),
                            view_->GetRightSide(),
                            view_->GetRenderTarget(),
                            sampler_.get()});
        SetDefaultViewport();
        // Six vertices without an index buffer: two triangles that form the quad.
        context->Draw(6, 0);
    }

private:
    void CreateRenderResouces(std::int32_t width, std::int32_t height) {
        TraceScope scope("RendererCore::", "CreateRenderResouces");
        // The shaders, quad and sampler don't depend on the size or the textures, so they are made
        // once; the size and the view are set on every call.
        if (firstUse_) {
            pipelineState_ = std::make_unique<util::RenderPipelineState>(init_.device);
            vertexShader_ = std::make_unique<generated::screen_VertexShader>(init_.device);
            quad_ = std::make_unique<util::QuadBuffer>(init_.device);
            pixelShader_ = std::make_unique<generated::homography_PixelShader>(init_.device, colour_.colorManagement != 0);
            util::CreateSamplerState(init_.device, sampler_);
            firstUse_ = false;
        }
        width_ = width;
        height_ = height;
        view_ = std::make_unique<renderer_parts::OuterView>(
            init_.device, renderer_parts::OuterTextureSet{init_.texture, init_.leftTexture, init_.rightTexture,
                                                          init_.renderTarget});
    }

    void SetDefaultViewport() {
        TraceScope scope("RendererCore::", "SetDefaultViewport");
        // This also binds the vertex program and the quad, so it has to run before Draw. Any
        // nonzero submitOption becomes 1 in isOpenglSource, which makes the program read the
        // images upside down.
        vertexShader_->Bind({width_, height_, init_.submitOption != 0 ? 1 : 0, 0}, *quad_);
        util::SetViewport(init_.device, width_, height_);
    }

    std::unique_ptr<generated::screen_VertexShader> vertexShader_;
    std::unique_ptr<util::QuadBuffer> quad_;
    std::unique_ptr<generated::homography_PixelShader> pixelShader_;
    std::unique_ptr<util::RenderPipelineState> pipelineState_;
    std::unique_ptr<renderer_parts::OuterView> view_;
    std::int32_t width_ = 3840;
    std::int32_t height_ = 2160;
    RefPtr<d3d::SamplerState> sampler_;
    D3d11OuterTextures init_;
    GarnetColorConstants colour_{};
    bool firstUse_ = true;
};

class GarnetRendererD3d11 final : public xr_compositor_if::GarnetRendererD3d11 {
public:
    GarnetRendererD3d11(const D3d11OuterTextures& init, const ConstantBufferParam& setup) {
        TraceScope scope("GarnetRendererD3d11::", "GarnetRendererD3d11");
        core_ = std::make_unique<RendererCore>(init, setup);
    }
    ~GarnetRendererD3d11() override {
        TraceScope scope("GarnetRendererD3d11::", "~GarnetRendererD3d11");
        // Reset by hand so that the core is released inside the trace scope; as a member it would
        // otherwise be destroyed after the body had ended.
        core_.reset();
    }
    void Bind(const GarnetDrawParam& frame) override {
        TraceScope scope("GarnetRendererD3d11::", "Bind");
        // Keeps a copy and touches no device state. A Draw without a new Bind repeats the last
        // frame's parameters, or the value-initialised ones if there was no Bind yet.
        frame_ = frame;
    }
    void Draw() override {
        TraceScope scope("GarnetRendererD3d11::", "Draw");
        core_->DrawQuad(frame_);
    }

private:
    GarnetDrawParam frame_{};
    std::unique_ptr<RendererCore> core_;
};

}  // namespace

}  // namespace vaxo::zorq::garnet_renderer_d3d11

namespace vaxo::zorq::garnet_renderer {

std::unique_ptr<xr_compositor_if::GarnetRendererD3d11> CreateGarnetRendererD3d11(
    const xr_compositor_if::D3d11OuterTextures& textures, const ConstantBufferParam& setup) {
    return std::make_unique<garnet_renderer_d3d11::GarnetRendererD3d11>(textures, setup);
}

}  // namespace vaxo::zorq::garnet_renderer
