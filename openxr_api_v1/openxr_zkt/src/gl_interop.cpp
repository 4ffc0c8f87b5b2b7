/*
 * Marks interop images as open to the runtime or held by the application by switching the locked
 * flag of each object registered under the given GL names, and turns a recorded GL error into an
 * exception.
 */
#include "openxr_zkt/gl_interop.hpp"

#include <epoxy/gl.h>

#include <stdexcept>

namespace vaxo::openxr {

void CheckGLError() {
    if (const GLenum code = glGetError(); code != GL_NO_ERROR) {
        // glGetError also clears the error it returns, so the code is kept here for the message:
        // an invalid enum reads "OpenGL Error : 1280".
        throw std::runtime_error("OpenGL Error : " + std::to_string(code));
    }
}

// The Direct3D 11 textures are the images' slices themselves: the runtime only waits for the
// application's rendering into them to finish.
void UnlockForRuntime(GraphicsState& graphics, const std::vector<std::uint32_t>& glNames) {
    if (!graphics.runtimeContext) return;
    const platform::gl::SharedContextSection section(*graphics.runtimeContext);
    if (!section.entered) return;
    for (const std::uint32_t name : glNames) {
        // Keys sort by GL name first, so the walk starts at {name, 0} and ends at the first key
        // with another name; a name without objects is skipped.
        for (auto it = graphics.interopObjects.lower_bound({name, 0});
             it != graphics.interopObjects.end() && it->first.first == name; ++it) {
            it->second.locked = false;
        }
    }
}

void LockForApplication(GraphicsState& graphics, const std::vector<std::uint32_t>& glNames) {
    for (const std::uint32_t name : glNames) {
        for (auto it = graphics.interopObjects.lower_bound({name, 0});
             it != graphics.interopObjects.end() && it->first.first == name; ++it) {
            it->second.locked = true;
        }
    }
}

}  // namespace vaxo::openxr
