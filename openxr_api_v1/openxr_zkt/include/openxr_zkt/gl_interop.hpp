#pragma once
// The hand-over of GL swapchain images between the application's GL context and the
// runtime's Direct3D 11 textures, which are views of the images in one share group: unlocking
// an image for the runtime finishes the application's rendering into it; locking it for the
// application again needs nothing more.
#include <cstdint>
#include <string>
#include <vector>

#include "openxr_zkt/graphics_state.hpp"

namespace vaxo::openxr {

// Throws std::runtime_error "OpenGL Error : <code>" when GL reports an error.
void CheckGLError();

void UnlockForRuntime(GraphicsState& graphics, const std::vector<std::uint32_t>& glNames);
void LockForApplication(GraphicsState& graphics, const std::vector<std::uint32_t>& glNames);

}  // namespace vaxo::openxr
