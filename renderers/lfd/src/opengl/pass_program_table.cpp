// The catalogue of the OpenGL light-field passes and the translation of their HLSL programs.
#include <stdexcept>

#include "common/hlsl_sources.hpp"
#include "lfd/opengl_pass_programs.hpp"
#include "platform/hlsl/gl_program_source.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {

namespace {

constexpr GLenum kFragment = GL_FRAGMENT_SHADER, kCompute = GL_COMPUTE_SHADER;
constexpr VertexStage kScreen = VertexStage::Screen, kTexcoord = VertexStage::Texcoord, kNone = VertexStage::None;

// Registers as the HLSL files declare them (note b1/b2 of the final pass and b0 of the Laplacian
// against b1 of the other compute passes); the final passes, the split and the box-blur minimum
// are drawn after the screen vertex program, the other fragment passes after the texcoord one.
constexpr PassProgramSpec kPassPrograms[kPassProgramCount] = {
    {PassProgram::split_side_by_side, "split_side_by_side", kFragment, {0}, 1, false, GL_NONE, kScreen},
    {PassProgram::xgl, "xgl", kFragment, {1, 2}, 2, false, GL_NONE, kScreen},
    {PassProgram::xgl_plan_a, "xgl_plan_a", kFragment, {0, 1}, 2, true, GL_NONE, kScreen},
    {PassProgram::xgl_plan_a_with_homography, "xgl_plan_a_with_homography", kFragment, {0}, 1, true, GL_NONE, kScreen},
    {PassProgram::Boxblur, "Boxblur", kCompute, {1}, 1, false, GL_RGBA8, kNone},
    {PassProgram::DRpre_LUT_gray, "DRpre_LUT_gray", kFragment, {}, 0, false, GL_NONE, kTexcoord},
    {PassProgram::DRpre_gaussian5x5, "DRpre_gaussian5x5", kCompute, {1}, 1, false, GL_RGBA8, kNone},
    {PassProgram::DRpre_blend, "DRpre_blend", kFragment, {1}, 1, false, GL_NONE, kTexcoord},
    {PassProgram::DRpre_gray_laplacian, "DRpre_gray_laplacian", kCompute, {0}, 1, false, GL_RG32F, kNone},
    {PassProgram::DR_pick_min, "DR_pick_min", kFragment, {1}, 1, false, GL_NONE, kTexcoord},
    {PassProgram::DRpre_diff, "DRpre_diff", kFragment, {}, 0, false, GL_NONE, kTexcoord},
    {PassProgram::DRpre_gaussian3x3, "DRpre_gaussian3x3", kFragment, {1}, 1, false, GL_NONE, kTexcoord},
    {PassProgram::DR_gray_minmax, "DR_gray_minmax", kFragment, {1}, 1, false, GL_NONE, kTexcoord},
    {PassProgram::DR_boxblur_min, "DR_boxblur_min", kFragment, {1}, 1, false, GL_NONE, kScreen},
    {PassProgram::DR_base_up, "DR_base_up", kFragment, {}, 0, false, GL_NONE, kTexcoord},
    {PassProgram::colgamma, "colgamma", kFragment, {0}, 1, true, GL_NONE, kTexcoord},
};

}  // namespace

const PassProgramSpec& GetPassProgramSpec(PassProgram pass) {
    const auto i = static_cast<std::size_t>(pass);
    if (i >= kPassProgramCount || kPassPrograms[i].pass != pass) throw std::out_of_range("Unknown pass program.");
    return kPassPrograms[i];
}

std::string GeneratePassSource(const PassProgramSpec& spec, ColourStep step) {
    std::string defines = "#define GL_STAGE_LOCATIONS 1\n";
    if (spec.convertsColour) defines += lfd_renderer::ColourStepDefine(step);
    const auto translated = platform::hlsl::TranslateForGlProgram(
        lfd_renderer::PassHlslSource(spec.name, defines), spec.stage == kCompute ? "cs_5_0" : "ps_5_0",
        platform::hlsl::GlProgramLayout{kFirstSamplerLocation, static_cast<int>(kFirstBlockBinding)});
    if (translated.glsl.empty()) throw std::runtime_error("\n" + translated.errors);
    return translated.glsl;
}

}  // namespace vaxo::zorq::lfd_renderer_opengl
