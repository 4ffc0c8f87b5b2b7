#include "openxr_zkt/gl_interop.hpp"

#include <epoxy/gl.h>

#include <stdexcept>

namespace vaxo::openxr {

void CheckGLError() {
    if (const GLenum code = glGetError(); code != GL_NO_ERROR) {
        throw std::runtime_error("OpenGL Error : " + std::to_string(code));
    }
}

void UnlockForRuntime(GraphicsState& graphics, const std::vector<std::uint32_t>& glNames) {
    if (!graphics.runtimeContext) return;
    const platform::gl::SharedContextSection section(*graphics.runtimeContext);
    if (!section.entered) return;
    for (const std::uint32_t name : glNames) {
        for (auto it = graphics.interopObjects.lower_bound({name, 0});
             it != graphics.interopObjects.end() && it->first.first == name; ++it) {
            InteropObject& object = it->second;
            if (!object.locked) continue;
            const d3d11::Texture2DDesc& desc = object.texture->GetDesc();
            auto& bytes = object.texture->Bytes();
            glGetTextureSubImage(name, 0, 0, 0, static_cast<GLint>(object.slice), static_cast<GLsizei>(desc.width),
                                 static_cast<GLsizei>(desc.height), 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                 static_cast<GLsizei>(bytes.size()), bytes.data());
            object.locked = false;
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
