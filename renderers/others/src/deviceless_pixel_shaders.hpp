#pragma once
// The deviceless pixel programs of the software Direct3D layers, registered under tokens.
// Direct3D 11: b0 colour constants, b1 {int32 second flag, int32 separate-views flag}, s0, the
// side-by-side image in t0 and, with separate views, the left eye in t1 and the right in t2.
// Direct3D 12: b0 colour constants, b1 {int32 flag}, s0 and the side-by-side image in t0.
// One image is drawn over the whole quad; separate views fill its left and right halves.
#include <string_view>

namespace vaxo::zorq::deviceless_renderer {

inline constexpr std::string_view kDevicelessPixelShaderD3d11 = "orvane.deviceless_ps_d3d11";
inline constexpr std::string_view kDevicelessPixelShaderD3d12 = "orvane.deviceless_ps_d3d12";

// Safe to call from any thread, any number of times.
void RegisterDevicelessPixelShaders();

}  // namespace vaxo::zorq::deviceless_renderer
