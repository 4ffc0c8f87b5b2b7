/*
 * The constructor reads the immediate context's bindings into members and the destructor writes
 * the same set back, so the guard's lifetime brackets whatever a frame binds in between. Both
 * halves cover the same slots: one vertex constant buffer, the pixel constant and resource slots
 * counted in the class, one sampler, one vertex buffer and one render target. A frame that starts
 * to bind another slot needs a matching line in both halves.
 */
#include "context_state_guard.hpp"

namespace vaxo::zorq::renderer_parts {

namespace d3d = platform::d3d11;

ContextStateGuard::ContextStateGuard(d3d::Device* device) {
    device->GetImmediateContext(context_);
    context_->OMGetDepthStencilState(depthStencil_, stencilRef_);
    context_->RSGetState(rasterizer_);
    context_->OMGetBlendState(blend_, blendFactor_, sampleMask_);
    // The count is passed in as 1, the room in viewport_, and may come back changed. The
    // destructor restores with the returned value.
    context_->RSGetViewports(viewportCount_, &viewport_);
    context_->VSGetConstantBuffers(0, 1, &vertexConstants_);
    context_->PSGetConstantBuffers(0, kPixelConstantSlots, pixelConstants_.data());
    context_->VSGetShader(vertexShader_);
    context_->PSGetShader(pixelShader_);
    context_->PSGetShaderResources(0, kPixelResourceSlots, pixelResources_.data());
    context_->PSGetSamplers(0, 1, &sampler_);
    context_->IAGetInputLayout(inputLayout_);
    context_->IAGetPrimitiveTopology(topology_);
    context_->IAGetVertexBuffers(0, 1, &vertexBuffer_, &stride_, &offset_);
    context_->OMGetRenderTargets(1, &renderTarget_, nullptr);
}

ContextStateGuard::~ContextStateGuard() {
    // The frame's target leaves the output stage first, so that views of it may be bound again.
    d3d::RenderTargetView* none = nullptr;
    context_->OMSetRenderTargets(1, &none, nullptr);
    context_->OMSetDepthStencilState(depthStencil_.get(), stencilRef_);
    context_->RSSetState(rasterizer_.get());
    context_->OMSetBlendState(blend_.get(), blendFactor_, sampleMask_);
    // With no viewport saved, a count of zero and a null pointer clear the one the frame set.
    context_->RSSetViewports(viewportCount_, viewportCount_ > 0 ? &viewport_ : nullptr);
    d3d::Buffer* vertexConstants = vertexConstants_.get();
    context_->VSSetConstantBuffers(0, 1, &vertexConstants);
    // The setter wants plain pointers side by side, so the references are unpacked first. An empty
    // reference gives null, which unbinds what the frame put in that slot.
    std::array<d3d::Buffer*, kPixelConstantSlots> pixelConstants{};
    for (std::size_t i = 0; i < pixelConstants.size(); ++i) pixelConstants[i] = pixelConstants_[i].get();
    context_->PSSetConstantBuffers(0, kPixelConstantSlots, pixelConstants.data());
    context_->VSSetShader(vertexShader_.get());
    context_->PSSetShader(pixelShader_.get());
    std::array<d3d::ShaderResourceView*, kPixelResourceSlots> views{};
    for (std::size_t i = 0; i < views.size(); ++i) views[i] = pixelResources_[i].get();
    // Direct3D 11 puts null in a shader slot whose resource is still bound for output, so this has
    // to follow the unbinding of the target above.
    context_->PSSetShaderResources(0, kPixelResourceSlots, views.data());
    d3d::SamplerState* sampler = sampler_.get();
    context_->PSSetSamplers(0, 1, &sampler);
    context_->IASetInputLayout(inputLayout_.get());
    context_->IASetPrimitiveTopology(topology_);
    d3d::Buffer* vertexBuffer = vertexBuffer_.get();
    context_->IASetVertexBuffers(0, 1, &vertexBuffer, &stride_, &offset_);
    d3d::RenderTargetView* target = renderTarget_.get();
    // Comes after the shader views, so that a texture the frame was reading has left its slot
    // before it can become the target again.
    context_->OMSetRenderTargets(1, &target, nullptr);
}

}  // namespace vaxo::zorq::renderer_parts
