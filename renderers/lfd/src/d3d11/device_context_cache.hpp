/*
 * Declares a scope guard whose lifetime brackets the drawing of a frame: it has to be constructed
 * before the first state change and destroyed after the last. The Ref members keep the saved
 * objects alive while the frame binds others in their place.
 */
#pragma once
// Saves the part of the application's immediate-context state that a renderer frame changes
// and puts it back on destruction, also when an exception leaves the frame.
#include <array>
#include <cstdint>

#include "platform/d3d11/d3d11.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {

class DeviceContextCache {
public:
    explicit DeviceContextCache(platform::d3d11::Device* device);
    ~DeviceContextCache();
    // A copy would write the same saved state back a second time, at a moment of its own.
    DeviceContextCache(const DeviceContextCache&) = delete;
    DeviceContextCache& operator=(const DeviceContextCache&) = delete;

private:
    template <class T>
    using Ref = platform::RefPtr<T>;

    // Not owned; the destructor still calls it, so the device must outlive this object.
    platform::d3d11::Device* device_;
    Ref<platform::d3d11::DepthStencilState> depthStencilState_;
    std::uint32_t stencilRef_ = 0;
    Ref<platform::d3d11::RasterizerState> rasterizerState_;
    Ref<platform::d3d11::BlendState> blendState_;
    std::array<float, 4> blendFactor_{};
    std::uint32_t sampleMask_ = 0;
    platform::d3d11::Viewport viewport_{};
    // Starts at 1 because viewport_ has room for one viewport.
    std::uint32_t viewportCount_ = 1;
    Ref<platform::d3d11::Buffer> vsConstantBuffer_;
    Ref<platform::d3d11::Buffer> psConstantBuffer_;
    Ref<platform::d3d11::VertexShader> vertexShader_;
    Ref<platform::d3d11::PixelShader> pixelShader_;
    // The index is the pixel shader's resource slot.
    std::array<Ref<platform::d3d11::ShaderResourceView>, 2> psResources_;
    Ref<platform::d3d11::SamplerState> psSampler_;
    Ref<platform::d3d11::InputLayout> inputLayout_;
    platform::d3d11::PrimitiveTopology topology_{};
    Ref<platform::d3d11::Buffer> vertexBuffer_;
    std::uint32_t stride_ = 0, offset_ = 0;
    Ref<platform::d3d11::RenderTargetView> renderTarget_;
    void* depthStencil_ = nullptr;
};

}  // namespace vaxo::zorq::lfd_renderer_d3d11
