/*
 * Saves a set of OpenGL state on construction and puts it back on destruction, so drawing code in
 * between can change that state without disturbing the host application. The same context has to
 * be current at both moments. The constructor also sets pixel unpacking to known values, which
 * hold for the guard's lifetime. State outside the saved set, such as texture units beyond
 * kTextureUnits, is not restored.
 */
#include "compositor/gl_state_guard.hpp"

#include <algorithm>

namespace vaxo::zorq::opengl_graphics_utility {

GlStateGuard::GlStateGuard() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
    glGetIntegerv(GL_VIEWPORT, viewport_.data());
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline_);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer_);
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &uniformBuffer_);
    // Each indexed uniform binding has a buffer, an offset and a size, apart from the general
    // binding point saved above.
    for (GLuint i = 0; i < kUniformBindings; ++i) {
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, i, &uniformBindings_[i].buffer);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_START, i, &uniformBindings_[i].start);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, i, &uniformBindings_[i].size);
    }
    // Read before the loop below, which changes the active unit in order to query each one.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
    for (GLuint i = 0; i < kTextureUnits; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        // Both queries report on the active texture unit, hence the switch before them.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures_[i]);
        glGetIntegerv(GL_SAMPLER_BINDING, &samplers_[i]);
    }
    glActiveTexture(static_cast<GLenum>(activeTexture_));
    glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 0, &image_.texture);
    glGetIntegeri_v(GL_IMAGE_BINDING_LEVEL, 0, &image_.level);
    glGetIntegeri_v(GL_IMAGE_BINDING_LAYERED, 0, &image_.layered);
    glGetIntegeri_v(GL_IMAGE_BINDING_LAYER, 0, &image_.layer);
    glGetIntegeri_v(GL_IMAGE_BINDING_ACCESS, 0, &image_.access);
    glGetIntegeri_v(GL_IMAGE_BINDING_FORMAT, 0, &image_.format);
    GLint drawBuffers = 1;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    // Blend state may only be queried for indices below the driver's draw buffer limit. The count
    // is at least 1 and at most kBlendedDrawBuffers, and the destructor reuses it to restore the
    // same entries.
    blendedDrawBuffers_ = std::min(static_cast<GLuint>(std::max(drawBuffers, 1)), kBlendedDrawBuffers);
    for (GLuint i = 0; i < blendedDrawBuffers_; ++i) blend_[i] = glIsEnabledi(GL_BLEND, i);
    debugOutput_ = glIsEnabled(GL_DEBUG_OUTPUT);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour_.data());
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
    // While an unpack buffer is bound, OpenGL reads upload pointers as offsets into that buffer,
    // so uploads from client memory need it unbound.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    for (std::size_t i = 0; i < kUnpackParameters.size(); ++i) {
        // The old value is saved before the fixed one replaces it; unpack_ and kUnpackParameters
        // share the same index.
        glGetIntegerv(kUnpackParameters[i].first, &unpack_[i]);
        glPixelStorei(kUnpackParameters[i].first, kUnpackParameters[i].second);
    }
}

GlStateGuard::~GlStateGuard() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glUseProgram(static_cast<GLuint>(program_));
    glBindProgramPipeline(static_cast<GLuint>(pipeline_));
    // The element buffer belongs to the vertex array, so it is put back after it.
    glBindVertexArray(static_cast<GLuint>(vertexArray_));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementBuffer_));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
    for (GLuint i = 0; i < kUniformBindings; ++i) {
        const BufferRange& range = uniformBindings_[i];
        const auto buffer = static_cast<GLuint>(range.buffer);
        // A buffer bound as a whole reports size 0, which glBindBufferRange rejects, so it goes
        // back through glBindBufferBase. A range with start 256 and size 512 is restored exactly;
        // buffer 0 clears the slot.
        if (buffer != 0 && range.size > 0) {
            glBindBufferRange(GL_UNIFORM_BUFFER, i, buffer, static_cast<GLintptr>(range.start),
                              static_cast<GLsizeiptr>(range.size));
        } else {
            glBindBufferBase(GL_UNIFORM_BUFFER, i, buffer);
        }
    }
    // The indexed calls above also overwrite the general uniform binding, so it is restored after
    // them.
    glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(uniformBuffer_));
    for (GLuint i = 0; i < kTextureUnits; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures_[i]));
        glBindSampler(i, static_cast<GLuint>(samplers_[i]));
    }
    // Comes after the loop, which leaves the last unit active.
    glActiveTexture(static_cast<GLenum>(activeTexture_));
    glBindImageTexture(0, static_cast<GLuint>(image_.texture), image_.level, static_cast<GLboolean>(image_.layered),
                       image_.layer, static_cast<GLenum>(image_.access), static_cast<GLenum>(image_.format));
    // Blending is restored per draw buffer, because the host may have enabled it for some and not
    // for others.
    for (GLuint i = 0; i < blendedDrawBuffers_; ++i) blend_[i] ? glEnablei(GL_BLEND, i) : glDisablei(GL_BLEND, i);
    debugOutput_ ? glEnable(GL_DEBUG_OUTPUT) : glDisable(GL_DEBUG_OUTPUT);
    glClearColor(clearColour_[0], clearColour_[1], clearColour_[2], clearColour_[3]);
    for (std::size_t i = 0; i < kUnpackParameters.size(); ++i) glPixelStorei(kUnpackParameters[i].first, unpack_[i]);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
}

}  // namespace vaxo::zorq::opengl_graphics_utility
