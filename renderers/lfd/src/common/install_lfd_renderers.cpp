#include "lfd/install_lfd_renderers.hpp"

#include "compositor/compositor_environment.hpp"
#include "lfd/lfd_renderer_d3d11.hpp"

namespace vaxo::zorq::renderers {

void InstallLfdRenderers() {
    auto environment = xr_compositor_if::InstalledCompositorEnvironment();
    auto& lfd = environment.renderers.lfd;
    // One line per graphics API of this folder; each fills its own slot of the factory.
    lfd.createD3d11 = lfd_renderer_d3d11::CreateLfdRendererD3d11;
    xr_compositor_if::InstallCompositorEnvironment(std::move(environment));
}

}  // namespace vaxo::zorq::renderers
