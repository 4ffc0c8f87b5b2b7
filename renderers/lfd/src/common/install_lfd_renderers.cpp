#include "lfd/install_lfd_renderers.hpp"

#include "compositor/compositor_environment.hpp"
#include "lfd/d3d12_lfd_renderer.hpp"
#include "lfd/lfd_renderer_d3d11.hpp"
#include "lfd/opengl_lfd_renderer.hpp"

namespace vaxo::zorq::renderers {

void InstallLfdRenderers() {
    auto environment = xr_compositor_if::InstalledCompositorEnvironment();
    auto& lfd = environment.renderers.lfd;
    // One line per graphics API of this folder; each fills its own slot of the factory.
    lfd.createD3d11 = lfd_renderer_d3d11::CreateLfdRendererD3d11;
    lfd.createD3d12 = lfd_renderer_d3d12::CreateLfdRendererD3d12;
    lfd.createOpengl = lfd_renderer_opengl::CreateLfdRendererOpengl;
    xr_compositor_if::InstallCompositorEnvironment(std::move(environment));
}

}  // namespace vaxo::zorq::renderers
