#pragma once
// The renderers of the MORV-A2 (Garnet) compositor: one full-screen pass per frame that warps
// each eye image by its homography and letter-boxes it when the display asks for it.
#include <memory>

#include "compositor/renderer_interfaces.hpp"

namespace vaxo::zorq::garnet_renderer {

using xr_compositor_if::ConstantBufferParam;

// Each renderer copies `setup` when it is made; a later colour-space change needs a new renderer.
std::unique_ptr<xr_compositor_if::GarnetRendererD3d11> CreateGarnetRendererD3d11(
    const xr_compositor_if::D3d11OuterTextures& textures, const ConstantBufferParam& setup);
std::unique_ptr<xr_compositor_if::GarnetRendererD3d12> CreateGarnetRendererD3d12(
    const xr_compositor_if::D3d12OuterTextures& textures, const ConstantBufferParam& setup);
// Needs the application's OpenGL 4.5 context current on the calling thread.
std::unique_ptr<xr_compositor_if::GarnetRendererOpengl> CreateGarnetRendererOpengl(
    const xr_compositor_if::OpenglOuterTextures& textures, const ConstantBufferParam& setup);

xr_compositor_if::GarnetRendererFactory GarnetRenderers();

}  // namespace vaxo::zorq::garnet_renderer
