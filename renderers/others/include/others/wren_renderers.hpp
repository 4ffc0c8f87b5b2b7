#pragma once
// The renderers of the MORV-B1 (Wren) compositor: they weave the two eye images for the
// display's lenticular sheet from the compositor's constant block, fit the eye image into the
// output area at its own aspect ratio and centre that area in a larger target.
#include <memory>

#include "compositor/renderer_interfaces.hpp"

namespace vaxo::zorq::wren_renderer {

using xr_compositor_if::WrenXglRendererParameters;

std::unique_ptr<xr_compositor_if::WrenRendererD3d11> CreateWrenRendererD3d11(
    const xr_compositor_if::D3d11RendererInput& input, const WrenXglRendererParameters& parameters);
std::unique_ptr<xr_compositor_if::WrenRendererD3d12> CreateWrenRendererD3d12(
    const xr_compositor_if::D3d12RendererInput& input);
// Needs the application's OpenGL 4.5 context current on the calling thread.
std::unique_ptr<xr_compositor_if::WrenRendererOpengl> CreateWrenRendererOpengl(
    const xr_compositor_if::OpenglRendererInput& input, const WrenXglRendererParameters& parameters);

xr_compositor_if::WrenRendererFactory WrenRenderers();

}  // namespace vaxo::zorq::wren_renderer
