#pragma once
// Views over the application's own textures: a shader-resource view per eye image (or over the
// side-by-side image) and the render-target view of its target.
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {

struct OuterViewSettings {
    platform::d3d11::Texture2D* sideBySide = nullptr;
    platform::d3d11::Texture2D* left = nullptr;
    platform::d3d11::Texture2D* right = nullptr;
    platform::d3d11::Texture2D* target = nullptr;
    bool separateViews = false;
};

class XglOuterView {
public:
    // An eye image (or side-by-side image) that shaders cannot read throws std::runtime_error
    // "Texture settings must have D3D11_BIND_SHADER_RESOURCE." before any view is made.
    XglOuterView(platform::d3d11::Device* device, const OuterViewSettings& settings);

    platform::d3d11::ShaderResourceView* GetLeft() const { return leftSrv_.get(); }
    platform::d3d11::ShaderResourceView* GetRight() const { return rightSrv_.get(); }
    platform::d3d11::ShaderResourceView* GetSideBySide() const { return sideBySideSrv_.get(); }
    platform::d3d11::ShaderResourceView* GetTargetShaderResource() const { return targetSrv_.get(); }
    platform::d3d11::RenderTargetView* GetRenderTarget() const { return targetRtv_.get(); }

    // Typeless storage is viewed through its typed member (kTypedViewFormats).
    static platform::dxgi::Format GetTextureFormat(const platform::d3d11::Texture2D& texture);
    static bool ValidateTextureForShaderResourceView(const platform::d3d11::Texture2D* texture);
    static void CreateSrvFromOuterTexture(platform::d3d11::Device* device, platform::d3d11::Texture2D* texture,
                                          platform::RefPtr<platform::d3d11::ShaderResourceView>& view);

private:
    platform::RefPtr<platform::d3d11::ShaderResourceView> sideBySideSrv_, leftSrv_, rightSrv_, targetSrv_;
    platform::RefPtr<platform::d3d11::RenderTargetView> targetRtv_;
    OuterViewSettings settings_;
};

}  // namespace vaxo::zorq::lfd_renderer_d3d11
