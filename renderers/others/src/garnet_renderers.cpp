/*
 * Bundles the three create functions in the order Direct3D 11, Direct3D 12, OpenGL.
 */
#include "others/garnet_renderers.hpp"

namespace vaxo::zorq::garnet_renderer {

xr_compositor_if::GarnetRendererFactory GarnetRenderers() {
    return {CreateGarnetRendererD3d11, CreateGarnetRendererD3d12, CreateGarnetRendererOpengl};
}

}  // namespace vaxo::zorq::garnet_renderer
