#pragma once
// The OpenGL program objects of the light-field passes. Every program is the pass's HLSL file
// (renderers/lfd/shaders, the same source the Direct3D renderers compile), translated to GLSL
// for this renderer's vertex programs and bindings.
#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "compositor/opengl_graphics_utility.hpp"
#include "lfd/colour_step.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {

namespace gl_util = opengl_graphics_utility;
using lfd_renderer::ColourStep;

enum class PassProgram {
    split_side_by_side,
    xgl,
    xgl_plan_a,
    xgl_plan_a_with_homography,
    Boxblur,
    DRpre_LUT_gray,
    DRpre_gaussian5x5,
    DRpre_blend,
    DRpre_gray_laplacian,
    DR_pick_min,
    DRpre_diff,
    DRpre_gaussian3x3,
    DR_gray_minmax,
    DR_boxblur_min,
    DR_base_up,
    colgamma,
};
inline constexpr std::size_t kPassProgramCount = 16;

// Uniform block b<n> sits at binding 1 + n: binding 0 is the screen vertex program's block.
inline constexpr GLuint kFirstBlockBinding = 1;
// Texture t<n> is read through texture unit n, whose sampler uniform is at location 3 + n.
inline constexpr GLint kFirstSamplerLocation = 3;

// The vertex program a fragment pass is drawn after.
enum class VertexStage { None, Screen, Texcoord };

// One row of the program catalogue.
struct PassProgramSpec {
    PassProgram pass;
    std::string_view name;  // the HLSL file without ".hlsl"
    GLenum stage;           // GL_FRAGMENT_SHADER or GL_COMPUTE_SHADER
    std::array<GLuint, 2> registers;  // b-registers of the blocks a pass hands over, in that order
    std::size_t blockCount;
    bool convertsColour;  // built once per colour step
    GLenum outputFormat;  // compute passes: the format of the image at u0
    VertexStage vertex;   // fragment passes
};

const PassProgramSpec& GetPassProgramSpec(PassProgram pass);
// The GLSL of a pass for its colour step (ignored by passes that do not convert colours).
// Throws std::runtime_error with the compiler's text when the HLSL does not compile.
std::string GeneratePassSource(const PassProgramSpec& spec, ColourStep step);

// What one pass hands its program; textures and samplers stay owned by the caller.
struct PassParameters {
    gl_util::ProgramPipeline* pipeline = nullptr;
    std::array<GLuint, 3> groups{};                    // compute passes
    std::array<std::span<const std::byte>, 2> blocks;  // laid out as the program reads them
    std::span<const GLuint> inputs;                    // textures by t-register (0 where none)
    GLuint sampler = 0;                                // for every input
    GLuint output = 0;                                 // render target, or the image at u0
};

// The separable program of one pass with its uniform buffers (none, one or two), each sized as
// the program's block; a block the program does not read is not uploaded. A fragment pass comes
// with a vertex program of its own, made from the one it is drawn after, that hands it its
// blocks as flat inputs (where they fit and the driver takes it).
class PassProgramObject {
public:
    explicit PassProgramObject(PassProgram pass, ColourStep step = ColourStep::PassThrough);
    ~PassProgramObject();
    PassProgramObject(const PassProgramObject&) = delete;
    PassProgramObject& operator=(const PassProgramObject&) = delete;

    // Fragment passes, after the vertex stage is bound: program into the fragment stage (and its
    // own vertex program into the vertex stage), output on colour attachment 0 of the bound
    // framebuffer, textures and sampler on their units, blocks uploaded. The caller draws.
    void Bind(const PassParameters& parameters) const;
    // Compute passes: program, textures, output image, blocks, dispatch, and a barrier so later
    // passes see the writes.
    void Dispatch(const PassParameters& parameters) const;

    GLuint Program() const { return program_; }
    GLuint VertexProgram() const { return vertexProgram_; }
    GLuint UniformBuffer(std::size_t i) const { return buffers_[i]; }
    const PassProgramSpec& Spec() const { return spec_; }

private:
    void BindInputs(const PassParameters& parameters) const;
    void UploadBlocks(const PassParameters& parameters) const;

    const PassProgramSpec& spec_;
    std::array<GLuint, 2> buffers_{};
    std::array<GLsizeiptr, 2> blockBytes_{};  // 0: the program does not read the block
    GLuint program_ = 0;
    GLuint vertexProgram_ = 0;  // 0: the blocks stay uniform blocks of the fragment program
};

}  // namespace vaxo::zorq::lfd_renderer_opengl
