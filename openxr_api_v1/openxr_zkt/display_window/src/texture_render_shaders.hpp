#pragma once
// The display window's textured-quad shaders. The shader files installed beside the runtime
// name them: "compiling" a file's text finds the function registered under that token.
#include <string_view>

namespace vaxo::openxr {

inline constexpr std::string_view kTextureRenderVertexToken = "openxr.texture_render_vs";
inline constexpr std::string_view kTextureRenderPixelToken = "openxr.texture_render_ps";

// Idempotent and thread-safe.
void RegisterTextureRenderShaders();

}  // namespace vaxo::openxr
