/*
 * Wraps textures that the application supplies in Direct3D 11 views and creates no textures of its
 * own. The constructor checks the input images, builds either one view per eye or a single
 * side-by-side view, and then makes the views of the target; the static helpers supply the
 * bind-flag check and the view format. A failed step throws, so a constructed object has its input
 * views and its render-target view.
 */
#include "xgl_outer_view.hpp"

#include <stdexcept>

#include "compositor/d3d11_graphics_utility.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {
namespace {

namespace d3d = platform::d3d11;
namespace util = d3d11_graphics_utility;
using chrome_tracing_profiler::TraceScope;
using platform::dxgi::Format;

void RequireShaderResource(const d3d::Texture2D* texture) {
    if (!XglOuterView::ValidateTextureForShaderResourceView(texture))
        throw std::runtime_error("Texture settings must have D3D11_BIND_SHADER_RESOURCE.");
}

}  // namespace

XglOuterView::XglOuterView(d3d::Device* device, const OuterViewSettings& settings) : settings_(settings) {
    TraceScope trace("XglOuterView::", "XglOuterView");
    // Only the layout picked by separateViews is checked and viewed. The texture pointers of the
    // other layout are ignored and its getters return null.
    if (settings.separateViews) {
        RequireShaderResource(settings.left);
        RequireShaderResource(settings.right);
        CreateSrvFromOuterTexture(device, settings.left, leftSrv_);
        CreateSrvFromOuterTexture(device, settings.right, rightSrv_);
    } else {
        RequireShaderResource(settings.sideBySide);
        CreateSrvFromOuterTexture(device, settings.sideBySide, sideBySideSrv_);
    }
    // This check must come before GetTextureFormat below, which dereferences the target.
    if (settings.target == nullptr) throw std::runtime_error("The render target texture is null.");
    // Reading the target in a shader is optional: without the bind flag targetSrv_ stays empty and
    // construction goes on, whereas an input image would throw.
    if (ValidateTextureForShaderResourceView(settings.target))
        CreateSrvFromOuterTexture(device, settings.target, targetSrv_);
    const d3d::RenderTargetViewDesc desc{GetTextureFormat(*settings.target), d3d::ViewDimension::Texture2D, 0};
    util::ThrowIfFailed(device->CreateRenderTargetView(settings.target, &desc, targetRtv_));
}

Format XglOuterView::GetTextureFormat(const d3d::Texture2D& texture) {
    TraceScope trace("XglOuterView::", "GetTextureFormat");
    return util::TypedViewFormat(texture.GetDesc().format);
}

bool XglOuterView::ValidateTextureForShaderResourceView(const d3d::Texture2D* texture) {
    TraceScope trace("ValidateTextureForShaderResourceView");
    // The short circuit makes a null texture count as unreadable instead of calling GetDesc on it.
    return texture != nullptr && (texture->GetDesc().bindFlags & d3d::kBindShaderResource) != 0;
}

void XglOuterView::CreateSrvFromOuterTexture(d3d::Device* device, d3d::Texture2D* texture,
                                             platform::RefPtr<d3d::ShaderResourceView>& view) {
    TraceScope trace("XglOuterView::", "CreateSrvFromOuterTexture");
    const auto desc = util::GetShaderResourceViewDesc(GetTextureFormat(*texture));
    util::ThrowIfFailed(device->CreateShaderResourceView(texture, &desc, view));
}

}  // namespace vaxo::zorq::lfd_renderer_d3d11
