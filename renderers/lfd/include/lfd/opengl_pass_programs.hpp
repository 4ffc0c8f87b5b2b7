#pragma once
// The OpenGL program objects of the light-field passes. Every program text is generated from one
// table entry (its interface and its main body), so all passes share the same declarations of
// inputs, samplers at locations 3.., images and std140 uniform blocks at binding 1 (and 2).
#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "compositor/opengl_graphics_utility.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {

namespace gl_util = opengl_graphics_utility;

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

struct ImageBinding {
    GLuint unit;
    GLenum access;  // GL_READ_ONLY or GL_WRITE_ONLY
    GLenum format;  // GL_RGBA8 or GL_RG32F
    std::string_view name;
};

// The largest upload of any pass (the final pass's block in whole 16-byte rows).
inline constexpr std::size_t kMaxUploadBytes = 688;

struct UniformBlockSpec {
    GLsizeiptr uploadBytes;  // what every call uploads; at least the block, in whole 16-byte rows
    GLuint binding;
};

// One row of the program catalogue.
struct PassProgramSpec {
    PassProgram pass;
    std::string_view name;
    GLenum stage;  // GL_FRAGMENT_SHADER or GL_COMPUTE_SHADER
    std::array<UniformBlockSpec, 2> blocks;
    std::size_t blockCount;
    std::span<const std::string_view> textures;  // sampler names, units 0.. at locations 3..
    std::span<const ImageBinding> images;        // compute passes, in unit order
    std::string_view declarations;               // the uniform blocks and images, as GLSL
    std::string_view body;                       // helpers and main()
};

const PassProgramSpec& GetPassProgramSpec(PassProgram pass);
// The complete program text of a pass.
std::string GeneratePassSource(const PassProgramSpec& spec);

// What one pass hands its program; textures and samplers stay owned by the caller.
struct PassParameters {
    gl_util::ProgramPipeline* pipeline = nullptr;
    std::array<GLuint, 3> groups{};                   // compute passes
    std::array<std::span<const std::byte>, 2> blocks;  // laid out as the program reads them
    std::span<const GLuint> inputs;                   // textures in unit order, or images
    GLuint sampler = 0;                               // fragment passes
    GLuint output = 0;
};

// The separable program of one pass with its uniform buffers (none, one or two). The buffers
// get storage at the first Bind or Dispatch.
class PassProgramObject {
public:
    explicit PassProgramObject(PassProgram pass);
    ~PassProgramObject();
    PassProgramObject(const PassProgramObject&) = delete;
    PassProgramObject& operator=(const PassProgramObject&) = delete;

    // Fragment passes: program into the fragment stage, output on colour attachment 0 of the bound
    // framebuffer, textures and sampler on units 0.., blocks uploaded. The caller draws.
    void Bind(const PassParameters& parameters) const;
    // Compute passes: program, images, blocks, dispatch, and a barrier so later passes see the writes.
    void Dispatch(const PassParameters& parameters) const;

    GLuint Program() const { return program_; }
    GLuint UniformBuffer(std::size_t i) const { return buffers_[i]; }
    const PassProgramSpec& Spec() const { return spec_; }

private:
    void UploadBlocks(const PassParameters& parameters) const;

    const PassProgramSpec& spec_;
    std::array<GLuint, 2> buffers_{};
    GLuint program_ = 0;
};

}  // namespace vaxo::zorq::lfd_renderer_opengl
