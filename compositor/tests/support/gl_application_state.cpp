/*
 * Builds an OpenGL application's state and reads such state back as a list of named numbers. A
 * test constructs GlApplicationState on a current context, takes a snapshot, lets other code run
 * and takes a second one; equal lists mean the bindings and settings queried here came back. The
 * constructor binds objects of its own and uses uneven numbers, so that a reset to zero or a swap
 * of two values shows. A setting the snapshot does not query can change unnoticed.
 */
#include "support/gl_application_state.hpp"

#include <stdexcept>

namespace vaxo::zorq::testing {
namespace {

constexpr GLuint kUnits = 16;
constexpr GLuint kUniformBindings = 8;

}  // namespace

GlStateSnapshot TakeGlStateSnapshot() {
    GlStateSnapshot snapshot;
    auto add = [&](std::string name, std::int64_t value) { snapshot.values.emplace_back(std::move(name), value); };
    auto integer = [&](const char* name, GLenum what) {
        // A query that fails leaves -1 in place, which stands out in the difference text.
        GLint value = -1;
        glGetIntegerv(what, &value);
        add(name, value);
    };
    integer("draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING);
    integer("read framebuffer", GL_READ_FRAMEBUFFER_BINDING);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (int i = 0; i < 4; ++i) add("viewport " + std::to_string(i), viewport[i]);
    integer("program", GL_CURRENT_PROGRAM);
    integer("program pipeline", GL_PROGRAM_PIPELINE_BINDING);
    integer("vertex array", GL_VERTEX_ARRAY_BINDING);
    integer("array buffer", GL_ARRAY_BUFFER_BINDING);
    integer("element buffer", GL_ELEMENT_ARRAY_BUFFER_BINDING);
    integer("uniform buffer", GL_UNIFORM_BUFFER_BINDING);
    for (GLuint i = 0; i < kUniformBindings; ++i) {
        GLint buffer = -1;
        GLint64 start = -1, size = -1;
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, i, &buffer);
        // Start and size are kept too, since rebinding the right buffer as a whole would lose a
        // range.
        glGetInteger64i_v(GL_UNIFORM_BUFFER_START, i, &start);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, i, &size);
        add("uniform binding " + std::to_string(i), buffer);
        add("uniform binding start " + std::to_string(i), start);
        add("uniform binding size " + std::to_string(i), size);
    }
    GLint active = 0;
    // Saved first because the loop has to switch units to query each one; putting it back
    // afterwards keeps the snapshot from changing the state it records.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    add("active texture", active);
    for (GLuint i = 0; i < kUnits; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        integer(("texture unit " + std::to_string(i)).c_str(), GL_TEXTURE_BINDING_2D);
        integer(("sampler unit " + std::to_string(i)).c_str(), GL_SAMPLER_BINDING);
    }
    glActiveTexture(static_cast<GLenum>(active));
    for (const auto& [name, what] : {std::pair{"image unit 0", GL_IMAGE_BINDING_NAME},
                                     std::pair{"image unit 0 access", GL_IMAGE_BINDING_ACCESS},
                                     std::pair{"image unit 0 format", GL_IMAGE_BINDING_FORMAT}}) {
        GLint value = -1;
        glGetIntegeri_v(what, 0, &value);
        add(name, value);
    }
    add("blend 0", glIsEnabledi(GL_BLEND, 0));
    add("blend 1", glIsEnabledi(GL_BLEND, 1));
    add("debug output", glIsEnabled(GL_DEBUG_OUTPUT));
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // Thousandths keep the fraction in an integer: 0.25 becomes 250 and 0.125 becomes 125.
    for (int i = 0; i < 4; ++i) add("clear colour " + std::to_string(i), static_cast<std::int64_t>(clear[i] * 1000));
    integer("pixel unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING);
    integer("unpack alignment", GL_UNPACK_ALIGNMENT);
    integer("unpack row length", GL_UNPACK_ROW_LENGTH);
    integer("unpack skip rows", GL_UNPACK_SKIP_ROWS);
    return snapshot;
}

std::string GlStateDifferences(const GlStateSnapshot& before, const GlStateSnapshot& after) {
    std::string text;
    // Entries pair up by position, which works because each snapshot adds them in the same order.
    for (std::size_t i = 0; i < before.values.size() && i < after.values.size(); ++i) {
        if (before.values[i] != after.values[i]) {
            text += before.values[i].first + ": " + std::to_string(before.values[i].second) + " -> " +
                    std::to_string(after.values[i].second) + "\n";
        }
    }
    return text;
}

GlApplicationState::GlApplicationState() {
    glCreateTextures(GL_TEXTURE_2D, 1, &colour_);
    glTextureStorage2D(colour_, 1, GL_RGBA8, 4, 4);
    glCreateFramebuffers(1, &framebuffer_);
    glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, colour_, 0);
    glCreateFramebuffers(1, &readFramebuffer_);
    glNamedFramebufferTexture(readFramebuffer_, GL_COLOR_ATTACHMENT0, colour_, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    // Separate draw and read framebuffers reveal a restore that sets both through GL_FRAMEBUFFER.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glViewport(1, 2, 3, 4);

    const char* source = "#version 450 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
    // This call makes a separable program, which glUseProgramStages requires.
    program_ = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &source);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) throw std::runtime_error("the application's program does not link");
    glGenProgramPipelines(1, &pipeline_);
    glBindProgramPipeline(pipeline_);
    glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, program_);
    // A current program takes precedence over the bound pipeline, so a pass drawing through a
    // pipeline has to set the program to zero, and both bindings need restoring.
    glUseProgram(program_);

    glCreateBuffers(3, buffers_);
    for (GLuint buffer : buffers_) glNamedBufferData(buffer, 1024, nullptr, GL_STATIC_DRAW);
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    // The element buffer binding belongs to the vertex array, so the array has to be bound first.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[0]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers_[1]);
    glBindBuffer(GL_UNIFORM_BUFFER, buffers_[2]);
    GLint alignment = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    for (GLuint i = 0; i < kUniformBindings; ++i) {
        if (i % 2) {
            glBindBufferBase(GL_UNIFORM_BUFFER, i, buffers_[2]);
        } else {
            // Even indices get a 64-byte range whose offset alternates: 0 for i = 0 and 4, one
            // alignment step for i = 2 and 6. With a step of 256 the range ends at 320, inside the
            // 1024 bytes. Each indexed bind also moves the general uniform binding, which index 7
            // leaves at buffers_[2].
            glBindBufferRange(GL_UNIFORM_BUFFER, i, buffers_[1], alignment * (i / 2 % 2), 64);
        }
    }

    glCreateTextures(GL_TEXTURE_2D, 4, textures_);
    for (GLuint texture : textures_) glTextureStorage2D(texture, 1, GL_RGBA8, 2, 2);
    glGenSamplers(1, &sampler_);
    for (GLuint i = 0; i < kUnits; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, textures_[i % 4]);
        glBindSampler(i, sampler_);
    }
    glActiveTexture(GL_TEXTURE5);
    glBindImageTexture(0, textures_[3], 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);

    glEnablei(GL_BLEND, 0);
    glDisablei(GL_BLEND, 1);
    glDisable(GL_DEBUG_OUTPUT);
    glClearColor(0.25f, 0.5f, 0.75f, 0.125f);
    // A streaming application's upload state, which the renderers' own uploads must not read through.
    glCreateBuffers(1, &unpackBuffer_);
    glNamedBufferData(unpackBuffer_, 1 << 16, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // With these settings an upload of RGBA floats would step 7 * 16 = 112 bytes per row and start
    // 3 * 112 = 336 bytes in, while the bound buffer turns its pointer into an offset.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 3);
}

GlApplicationState::~GlApplicationState() {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glDeleteBuffers(1, &unpackBuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Unbinding first lets the deletion below take effect at once; a program still in use would
    // only be marked for deletion.
    glUseProgram(0);
    glBindProgramPipeline(0);
    glBindVertexArray(0);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteFramebuffers(1, &readFramebuffer_);
    glDeleteProgramPipelines(1, &pipeline_);
    glDeleteProgram(program_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteBuffers(3, buffers_);
    glDeleteTextures(4, textures_);
    glDeleteTextures(1, &colour_);
    glDeleteSamplers(1, &sampler_);
}

}  // namespace vaxo::zorq::testing
