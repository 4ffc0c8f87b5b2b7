// Dispatch on GL: the bound compute stage becomes one glDispatchCompute, its unordered-access
// views image units at their u-registers.
#include "gl_backend.hpp"
#include "gl_texture_storage.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {

void DeviceContext::DispatchOnGl(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    const std::shared_ptr<GlBackend> backend = GlOrWarn("Dispatch");
    if (!backend) return;
    const GlBackend::Scope scope(*backend);
    std::string errors;
    const GlProgram* program = backend->ComputeProgram(compute_.shader->Glsl(), errors);
    if (program == nullptr) {
        Warn("Dispatch: the compute shader does not link on GL; nothing run. " + errors);
        return;
    }
    glUseProgram(program->Handle());
    BindGlResources(*program, *backend);
    std::vector<GlTextureStorage*> written;
    for (const auto& image : program->Images()) {
        UnorderedAccessView* view =
            image.reg < compute_.unorderedAccess.size() ? compute_.unorderedAccess[image.reg].get() : nullptr;
        GlTextureStorage* texture = view ? &view->GetResource()->Storage() : nullptr;
        const GLuint name = texture ? texture->ForGl(view->GetDesc().format) : 0;
        if (name == 0) {
            glBindImageTexture(image.reg, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
            continue;
        }
        GLint format = GL_RGBA8;
        glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        // Direct3D takes a typed view's format from the view, so the image unit takes the texture's.
        glBindImageTexture(image.reg, name, 0, GL_FALSE, 0, GL_WRITE_ONLY, GLenum(format));
        written.push_back(texture);
    }
    glDispatchCompute(x, y, z);
    // Later draws, dispatches and read-backs see the stores, as on Direct3D.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    for (GlTextureStorage* texture : written) texture->MarkGlWritten();
}

}  // namespace vaxo::platform::d3d11
