#pragma once
// Saves the application's immediate-context state that a renderer frame changes and puts it
// back when the frame ends, so that the application's own drawing carries on unaffected.
#include <array>
#include <optional>

#include "platform/d3d11/d3d11.hpp"

namespace vaxo::zorq::renderer_parts {

class ContextStateGuard {
public:
    static constexpr std::size_t kPixelResourceSlots = 3;

    explicit ContextStateGuard(platform::d3d11::Device* device);
    ~ContextStateGuard();
    ContextStateGuard(const ContextStateGuard&) = delete;
    ContextStateGuard& operator=(const ContextStateGuard&) = delete;

private:
    template <class T>
    using Ref = platform::RefPtr<T>;

    Ref<platform::d3d11::DeviceContext> context_;
    Ref<platform::d3d11::InputLayout> inputLayout_;
    Ref<platform::d3d11::VertexShader> vertexShader_;
    Ref<platform::d3d11::RasterizerState> rasterizer_;
    Ref<platform::d3d11::BlendState> blend_;
    Ref<platform::d3d11::DepthStencilState> depthStencil_;
    platform::d3d11::PrimitiveTopology topology_;
    std::optional<platform::d3d11::Viewport> viewport_;
    std::array<Ref<platform::d3d11::ShaderResourceView>, kPixelResourceSlots> pixelResources_;
};

}  // namespace vaxo::zorq::renderer_parts
