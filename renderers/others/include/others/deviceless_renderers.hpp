#pragma once
// The renderers of the deviceless compositor: one full-screen pass per frame that shows the
// application's eye image(s) with the compositor's colour constants, no lens processing.
#include <memory>

#include "compositor/renderer_interfaces.hpp"

namespace vaxo::zorq::deviceless_renderer {

using xr_compositor_if::ConstantBufferParam;

// Each renderer copies `setup` when it is made; later changes of the block do not reach it.
std::unique_ptr<xr_compositor_if::DevicelessRendererD3d11> CreateDevicelessRendererD3d11(
    const xr_compositor_if::D3d11OuterTextures& textures, const ConstantBufferParam& setup);
std::unique_ptr<xr_compositor_if::DevicelessRendererD3d12> CreateDevicelessRendererD3d12(
    const xr_compositor_if::D3d12OuterTextures& textures, const ConstantBufferParam& setup);
// Needs the application's OpenGL 4.5 context current on the calling thread.
std::unique_ptr<xr_compositor_if::DevicelessRendererOpengl> CreateDevicelessRendererOpengl(
    const xr_compositor_if::OpenglTexturePair& textures, const ConstantBufferParam& setup);

xr_compositor_if::DevicelessRendererFactory DevicelessRenderers();

}  // namespace vaxo::zorq::deviceless_renderer
