#pragma once
// Views of the application's textures for one Direct3D 11 renderer: shader-resource views of
// the side-by-side, left and right eye images (each only when given) and a render-target view
// of the target.
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::zorq::renderer_parts {

struct OuterTextureSet {
    platform::d3d11::Texture2D* sideBySide = nullptr;
    platform::d3d11::Texture2D* left = nullptr;
    platform::d3d11::Texture2D* right = nullptr;
    platform::d3d11::Texture2D* target = nullptr;
};

class OuterView {
public:
    // An eye image without shader-resource binding throws std::runtime_error
    // "Texture settings must have D3D11_BIND_SHADER_RESOURCE.".
    OuterView(platform::d3d11::Device* device, const OuterTextureSet& textures);

    platform::d3d11::ShaderResourceView* GetSideBySide() const { return sideBySide_.get(); }
    platform::d3d11::ShaderResourceView* GetLeftSide() const;
    platform::d3d11::ShaderResourceView* GetRightSide() const;
    platform::d3d11::RenderTargetView* GetRenderTarget() const { return target_.get(); }
    // Typeless storage is viewed through its typed member (kTypedViewFormats).
    static platform::dxgi::Format GetTextureFormat(const platform::d3d11::Texture2D& texture);

private:
    platform::RefPtr<platform::d3d11::ShaderResourceView> CreateSrvFromOuterTexture(
        platform::d3d11::Texture2D* texture) const;

    platform::d3d11::Device* device_;
    platform::RefPtr<platform::d3d11::ShaderResourceView> sideBySide_, left_, right_;
    platform::RefPtr<platform::d3d11::RenderTargetView> target_;
};

}  // namespace vaxo::zorq::renderer_parts
