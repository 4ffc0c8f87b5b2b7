#pragma once
// The deviceless Direct3D 12 pixel program of the software layer, registered under a token:
// b0 colour constants, b1 {int32 flag}, s0 and the side-by-side image in t0, drawn over the
// whole quad.
#include <string_view>

namespace vaxo::zorq::deviceless_renderer {

inline constexpr std::string_view kDevicelessPixelShaderD3d12 = "orvane.deviceless_ps_d3d12";

// Safe to call from any thread, any number of times.
void RegisterDevicelessPixelShaders();

}  // namespace vaxo::zorq::deviceless_renderer
