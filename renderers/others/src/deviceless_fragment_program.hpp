#pragma once
// The deviceless fragment program: the side-by-side image through unit 0 (uniform location 3),
// colour constants in uniform block 0 and the flag block in uniform block 1.
#include <epoxy/gl.h>

#include "colour_constants.hpp"
#include "compositor/opengl_graphics_utility.hpp"

namespace vaxo::zorq::deviceless_renderer {

using renderer_parts::ColourConstants;

struct DevicelessFragmentInput {
    opengl_graphics_utility::ProgramPipeline* pipeline;
    const ColourConstants* colour;
    std::int32_t flag;
    GLuint sideBySide;
    GLuint sampler;
    GLuint target;
};

class DevicelessFragmentProgram {
public:
    static constexpr GLint kSamplerLocation = 3;

    DevicelessFragmentProgram();
    ~DevicelessFragmentProgram();
    DevicelessFragmentProgram(const DevicelessFragmentProgram&) = delete;
    DevicelessFragmentProgram& operator=(const DevicelessFragmentProgram&) = delete;

    // Attaches the target to the bound framebuffer and binds the image, sampler and blocks.
    void Bind(const DevicelessFragmentInput& in);

private:
    GLuint programs_[2] = {0, 0};  // passing colours through, converting them
    GLuint uniformBuffers_[2] = {0, 0};
};

}  // namespace vaxo::zorq::deviceless_renderer
