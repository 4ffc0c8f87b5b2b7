#include "others/install_renderers.hpp"

#include "compositor/compositor_environment.hpp"
#include "others/deviceless_renderers.hpp"

namespace vaxo::zorq::renderers {

void InstallDevicelessRenderers() {
    auto environment = xr_compositor_if::InstalledCompositorEnvironment();
    environment.renderers.deviceless = deviceless_renderer::DevicelessRenderers();
    xr_compositor_if::InstallCompositorEnvironment(std::move(environment));
}

}  // namespace vaxo::zorq::renderers
