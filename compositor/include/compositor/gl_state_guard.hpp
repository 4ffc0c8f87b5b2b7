#pragma once
// Saves the application's OpenGL state that the renderers change and puts it back when it goes
// out of scope (also when an exception leaves the scope), so that an application that draws on
// after a submit finds its framebuffer, program, bindings and switches as it left them. Inside
// the scope texel uploads read the renderer's own memory, tightly packed, whatever pixel-unpack
// buffer and row layout the application had set.
#include <epoxy/gl.h>

#include <array>
#include <utility>

namespace vaxo::zorq::opengl_graphics_utility {

class GlStateGuard {
public:
    // The texture units and uniform-buffer bindings the renderers' passes use, with room to spare.
    static constexpr GLuint kTextureUnits = 16;
    static constexpr GLuint kUniformBindings = 8;
    static constexpr GLuint kBlendedDrawBuffers = 8;
    // The unpack parameters and their defaults, which hold inside the scope.
    static constexpr std::array<std::pair<GLenum, GLint>, 6> kUnpackParameters{{
        {GL_UNPACK_ALIGNMENT, 4},
        {GL_UNPACK_ROW_LENGTH, 0},
        {GL_UNPACK_SKIP_ROWS, 0},
        {GL_UNPACK_SKIP_PIXELS, 0},
        {GL_UNPACK_IMAGE_HEIGHT, 0},
        {GL_UNPACK_SKIP_IMAGES, 0},
    }};

    GlStateGuard();
    ~GlStateGuard();
    GlStateGuard(const GlStateGuard&) = delete;
    GlStateGuard& operator=(const GlStateGuard&) = delete;

private:
    struct BufferRange {
        GLint buffer = 0;
        GLint64 start = 0, size = 0;
    };
    struct ImageUnit {
        GLint texture = 0, level = 0, layered = 0, layer = 0, access = GL_READ_ONLY, format = GL_R8;
    };

    GLint drawFramebuffer_ = 0, readFramebuffer_ = 0;
    std::array<GLint, 4> viewport_{};
    GLint program_ = 0, pipeline_ = 0;
    GLint vertexArray_ = 0, arrayBuffer_ = 0, elementBuffer_ = 0;
    GLint uniformBuffer_ = 0;
    std::array<BufferRange, kUniformBindings> uniformBindings_{};
    GLint activeTexture_ = GL_TEXTURE0;
    std::array<GLint, kTextureUnits> textures_{};
    std::array<GLint, kTextureUnits> samplers_{};
    ImageUnit image_;
    GLuint blendedDrawBuffers_ = 0;
    std::array<GLboolean, kBlendedDrawBuffers> blend_{};
    GLboolean debugOutput_ = GL_FALSE;
    std::array<GLfloat, 4> clearColour_{};
    GLint unpackBuffer_ = 0;
    std::array<GLint, kUnpackParameters.size()> unpack_{};
};

}  // namespace vaxo::zorq::opengl_graphics_utility
