#include "context_state_guard.hpp"

namespace vaxo::zorq::renderer_parts {

using platform::RefPtr;

ContextStateGuard::ContextStateGuard(platform::d3d11::Device* device) {
    device->GetImmediateContext(context_);
    inputLayout_ = RefPtr<platform::d3d11::InputLayout>::Share(context_->InputLayoutBound());
    vertexShader_ = RefPtr<platform::d3d11::VertexShader>::Share(context_->VertexShaderBound());
    rasterizer_ = RefPtr<platform::d3d11::RasterizerState>::Share(context_->RasterizerStateBound());
    blend_ = RefPtr<platform::d3d11::BlendState>::Share(context_->BlendStateBound());
    depthStencil_ = RefPtr<platform::d3d11::DepthStencilState>::Share(context_->DepthStencilStateBound());
    topology_ = context_->TopologyBound();
    viewport_ = context_->ViewportBound();
    for (std::size_t i = 0; i < kPixelResourceSlots; ++i)
        pixelResources_[i] = RefPtr<platform::d3d11::ShaderResourceView>::Share(
            context_->PixelResourceBound(static_cast<std::uint32_t>(i)));
}

ContextStateGuard::~ContextStateGuard() {
    // The frame's target leaves the output stage first, so that views of it may be bound again.
    platform::d3d11::RenderTargetView* none = nullptr;
    context_->OMSetRenderTargets(1, &none, nullptr);
    context_->IASetInputLayout(inputLayout_.get());
    context_->VSSetShader(vertexShader_.get());
    context_->RSSetState(rasterizer_.get());
    context_->OMSetBlendState(blend_.get(), nullptr, 0xffffffffu);
    context_->OMSetDepthStencilState(depthStencil_.get(), 0);
    context_->IASetPrimitiveTopology(topology_);
    if (viewport_)
        context_->RSSetViewports(1, &*viewport_);
    else
        context_->RSSetViewports(0, nullptr);
    for (std::size_t i = 0; i < kPixelResourceSlots; ++i) {
        platform::d3d11::ShaderResourceView* view = pixelResources_[i].get();
        context_->PSSetShaderResources(static_cast<std::uint32_t>(i), 1, &view);
    }
}

}  // namespace vaxo::zorq::renderer_parts
