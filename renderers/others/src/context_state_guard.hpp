#pragma once
// Saves the application's immediate-context state that a renderer frame changes and puts it
// back when the frame ends (also when an exception leaves it), so that the application's own
// drawing carries on unaffected.
#include <array>
#include <cstdint>

#include "platform/d3d11/d3d11.hpp"

namespace vaxo::zorq::renderer_parts {

class ContextStateGuard {
public:
    // The slots the renderers' frames bind.
    static constexpr std::uint32_t kPixelResourceSlots = 3;
    static constexpr std::uint32_t kPixelConstantSlots = 2;

    explicit ContextStateGuard(platform::d3d11::Device* device);
    ~ContextStateGuard();
    ContextStateGuard(const ContextStateGuard&) = delete;
    ContextStateGuard& operator=(const ContextStateGuard&) = delete;

private:
    template <class T>
    using Ref = platform::RefPtr<T>;

    Ref<platform::d3d11::DeviceContext> context_;
    Ref<platform::d3d11::DepthStencilState> depthStencil_;
    std::uint32_t stencilRef_ = 0;
    Ref<platform::d3d11::RasterizerState> rasterizer_;
    Ref<platform::d3d11::BlendState> blend_;
    float blendFactor_[4] = {0, 0, 0, 0};
    std::uint32_t sampleMask_ = 0;
    std::uint32_t viewportCount_ = 1;
    platform::d3d11::Viewport viewport_{};
    Ref<platform::d3d11::Buffer> vertexConstants_;
    std::array<Ref<platform::d3d11::Buffer>, kPixelConstantSlots> pixelConstants_;
    Ref<platform::d3d11::VertexShader> vertexShader_;
    Ref<platform::d3d11::PixelShader> pixelShader_;
    std::array<Ref<platform::d3d11::ShaderResourceView>, kPixelResourceSlots> pixelResources_;
    Ref<platform::d3d11::SamplerState> sampler_;
    Ref<platform::d3d11::InputLayout> inputLayout_;
    platform::d3d11::PrimitiveTopology topology_{};
    Ref<platform::d3d11::Buffer> vertexBuffer_;
    std::uint32_t stride_ = 0, offset_ = 0;
    Ref<platform::d3d11::RenderTargetView> renderTarget_;
};

}  // namespace vaxo::zorq::renderer_parts
