/*
 * Fills the deviceless, garnet and wren renderer entries of the compositor environment.
 */
#include "others/install_renderers.hpp"

#include "compositor/compositor_environment.hpp"
#include "others/deviceless_renderers.hpp"
#include "others/garnet_renderers.hpp"
#include "others/wren_renderers.hpp"

namespace vaxo::zorq::renderers {

void InstallOtherRenderers() {
    // A copy of the installed environment is changed and put back, so its other entries keep their
    // values.
    auto environment = xr_compositor_if::InstalledCompositorEnvironment();
    environment.renderers.deviceless = deviceless_renderer::DevicelessRenderers();
    environment.renderers.garnet = garnet_renderer::GarnetRenderers();
    environment.renderers.wren = wren_renderer::WrenRenderers();
    xr_compositor_if::InstallCompositorEnvironment(std::move(environment));
}

}  // namespace vaxo::zorq::renderers
