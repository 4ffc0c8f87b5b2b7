/*
 * Bundles the three creation functions into one factory, ordered Direct3D 11, Direct3D 12, OpenGL.
 */
#include "others/deviceless_renderers.hpp"

namespace vaxo::zorq::deviceless_renderer {

xr_compositor_if::DevicelessRendererFactory DevicelessRenderers() {
    return {CreateDevicelessRendererD3d11, CreateDevicelessRendererD3d12, CreateDevicelessRendererOpengl};
}

}  // namespace vaxo::zorq::deviceless_renderer
