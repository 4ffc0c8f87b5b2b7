/*
 * Hands the creation functions for Direct3D 11, Direct3D 12 and OpenGL to the compositor as one
 * factory.
 */
#include "others/wren_renderers.hpp"

namespace vaxo::zorq::wren_renderer {

xr_compositor_if::WrenRendererFactory WrenRenderers() {
    return {CreateWrenRendererD3d11, CreateWrenRendererD3d12, CreateWrenRendererOpengl};
}

}  // namespace vaxo::zorq::wren_renderer
