/*
 * Copies pipeline state from the device's immediate context into members and writes it back on
 * destruction. It covers slot 0 of the constant buffers, the pixel sampler and the vertex buffers,
 * pixel resource slots 0 and 1, and one render target. Each getter in the constructor needs its
 * matching setter in the destructor, so a pass that changes further state needs a new pair here.
 */
#include "device_context_cache.hpp"

#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {

namespace d3d = platform::d3d11;
using chrome_tracing_profiler::TraceScope;

DeviceContextCache::DeviceContextCache(d3d::Device* device) : device_(device) {
    TraceScope trace("DeviceContextCache::", "DeviceContextCache");
    Ref<d3d::DeviceContext> context;
    device_->GetImmediateContext(context);
    context->OMGetDepthStencilState(depthStencilState_, stencilRef_);
    context->RSGetState(rasterizerState_);
    context->OMGetBlendState(blendState_, blendFactor_.data(), sampleMask_);
    // In Direct3D 11 the count goes in as the room available, here 1, and comes back as the number
    // of viewports bound.
    context->RSGetViewports(viewportCount_, &viewport_);
    context->VSGetConstantBuffers(0, 1, &vsConstantBuffer_);
    context->PSGetConstantBuffers(0, 1, &psConstantBuffer_);
    context->VSGetShader(vertexShader_);
    context->PSGetShader(pixelShader_);
    context->PSGetShaderResources(0, 1, &psResources_[0]);
    context->PSGetShaderResources(1, 1, &psResources_[1]);
    context->PSGetSamplers(0, 1, &psSampler_);
    context->IAGetInputLayout(inputLayout_);
    context->IAGetPrimitiveTopology(topology_);
    context->IAGetVertexBuffers(0, 1, &vertexBuffer_, &stride_, &offset_);
    context->OMGetRenderTargets(1, &renderTarget_, &depthStencil_);
}

DeviceContextCache::~DeviceContextCache() {
    TraceScope trace("DeviceContextCache::", "~DeviceContextCache");
    Ref<d3d::DeviceContext> context;
    // A device has a single immediate context, so this is the one that the constructor read.
    device_->GetImmediateContext(context);
    context->OMSetDepthStencilState(depthStencilState_.get(), stencilRef_);
    context->RSSetState(rasterizerState_.get());
    context->OMSetBlendState(blendState_.get(), blendFactor_.data(), sampleMask_);
    context->RSSetViewports(viewportCount_, &viewport_);
    // The setters take an array of raw pointers, hence the local copy. A null pointer empties the
    // slot, which restores a slot that was empty before.
    d3d::Buffer* vsBuffer = vsConstantBuffer_.get();
    context->VSSetConstantBuffers(0, 1, &vsBuffer);
    d3d::Buffer* psBuffer = psConstantBuffer_.get();
    context->PSSetConstantBuffers(0, 1, &psBuffer);
    context->VSSetShader(vertexShader_.get());
    context->PSSetShader(pixelShader_.get());
    // The frame's own target leaves the output stage first, so that the application's views
    // of it can be bound for reading again.
    d3d::RenderTargetView* none = nullptr;
    context->OMSetRenderTargets(1, &none, nullptr);
    for (std::uint32_t slot = 0; slot < psResources_.size(); ++slot) {
        d3d::ShaderResourceView* view = psResources_[slot].get();
        context->PSSetShaderResources(slot, 1, &view);
    }
    d3d::SamplerState* sampler = psSampler_.get();
    context->PSSetSamplers(0, 1, &sampler);
    context->IASetInputLayout(inputLayout_.get());
    context->IASetPrimitiveTopology(topology_);
    d3d::Buffer* vertexBuffer = vertexBuffer_.get();
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride_, &offset_);
    d3d::RenderTargetView* target = renderTarget_.get();
    // The target goes back last, after the frame's own read views have left slots 0 and 1.
    // Direct3D 11 unbinds a read view when its texture is bound as a target.
    context->OMSetRenderTargets(1, &target, depthStencil_);
}

}  // namespace vaxo::zorq::lfd_renderer_d3d11
