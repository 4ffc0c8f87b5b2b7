/*
 * Wraps the application's textures in views that the Direct3D 11 passes can bind. The constructor
 * makes them once, through GetTextureFormat for the format, and the getters hand out plain
 * pointers that stay owned by the OuterView. A texture that was not given yields a null view, so
 * callers have to expect null.
 */
#include "outer_view.hpp"

#include <stdexcept>

#include "compositor/d3d11_graphics_utility.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::renderer_parts {

namespace d3d = platform::d3d11;
using d3d11_graphics_utility::ThrowIfFailed;

OuterView::OuterView(d3d::Device* device, const OuterTextureSet& textures) : device_(device) {
    chrome_tracing_profiler::TraceScope scope("OuterView::", "OuterView");
    sideBySide_ = CreateSrvFromOuterTexture(textures.sideBySide);
    left_ = CreateSrvFromOuterTexture(textures.left);
    right_ = CreateSrvFromOuterTexture(textures.right);
    // Without a target the pass is bound to no render target and writes nothing.
    if (textures.target == nullptr) return;
    // The format is stated because Direct3D does not accept a null description for typeless
    // storage.
    const d3d::RenderTargetViewDesc desc{GetTextureFormat(*textures.target), d3d::ViewDimension::Texture2D, 0};
    ThrowIfFailed(device_->CreateRenderTargetView(textures.target, &desc, target_));
}

platform::RefPtr<d3d::ShaderResourceView> OuterView::CreateSrvFromOuterTexture(d3d::Texture2D* texture) const {
    chrome_tracing_profiler::TraceScope scope("OuterView::", "CreateSrvFromOuterTexture");
    platform::RefPtr<d3d::ShaderResourceView> view;
    if (texture == nullptr) return view;
    // Tested before the view is created, so the caller gets this text instead of a bare failure
    // code.
    if ((texture->GetDesc().bindFlags & d3d::kBindShaderResource) == 0)
        throw std::runtime_error("Texture settings must have D3D11_BIND_SHADER_RESOURCE.");
    // Shares GetTextureFormat with the target, so eye images and target follow the same typeless
    // rule.
    const auto desc = d3d11_graphics_utility::GetShaderResourceViewDesc(GetTextureFormat(*texture));
    ThrowIfFailed(device_->CreateShaderResourceView(texture, &desc, view));
    return view;
}

d3d::ShaderResourceView* OuterView::GetLeftSide() const {
    chrome_tracing_profiler::TraceScope scope("OuterView::", "GetLeftSide");
    return left_.get();
}

d3d::ShaderResourceView* OuterView::GetRightSide() const {
    chrome_tracing_profiler::TraceScope scope("OuterView::", "GetRightSide");
    return right_.get();
}

platform::dxgi::Format OuterView::GetTextureFormat(const d3d::Texture2D& texture) {
    chrome_tracing_profiler::TraceScope scope("OuterView::", "GetTextureFormat");
    return d3d11_graphics_utility::TypedViewFormat(texture.GetDesc().format);
}

}  // namespace vaxo::zorq::renderer_parts
