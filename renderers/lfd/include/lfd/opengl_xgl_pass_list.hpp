#pragma once
// The OpenGL half of the XGL chain: the intermediate textures under their tags, the two lookup
// textures and the pass list whose operations each run one pass and return what it wrote.
#include <epoxy/gl.h>

#include <array>
#include <memory>
#include <unordered_map>
#include <utility>

#include "compositor/opengl_graphics_utility.hpp"
#include "compositor/xgl_builders.hpp"
#include "lfd/opengl_pass_programs.hpp"
#include "lfd/xgl_pass_settings.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {

using lfd_renderer::ShaderDependencies;
using xgl::BoxBlurParameter;
using xgl::DR_pick_min_Parameter;

// Tags of the main map.
enum class MainTag : std::int32_t {
    split_left = 0,
    split_right = 1,
    colgamma_left = 2,
    colgamma_right = 3,
    lut_gray = 4,
    Blend = 5,
    DRpre_gaussian3x3 = 6,
    DRpre_diff = 7,
    DR_gray_minmax = 8,
    DR_boxblur_min = 9,
    DR_base_up = 10,
};
// Tags of the image map (outputs of compute passes).
enum class ImageTag : std::int32_t { DRpre_gaussian5x5 = 0, DRpre_gray_laplacian = 1 };

// In OpenGL one texture name is both what a pass samples and what it renders to.
struct Connector {
    GLuint input = 0;
    GLuint output = 0;
};

struct QuadBinding {
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLuint vertexArray = 0;
    GLsizei width = 0;
    GLsizei height = 0;
    GLsizei indexCount = 0;
    gl_util::ProgramPipeline* pipeline = nullptr;
};

class XglTextureList {
public:
    // twoChannel: the DR textures are GL_RG32F (crosstalk mode 1), otherwise GL_RGBA32F (mode 0).
    XglTextureList(GLsizei width, GLsizei height, const xgl::BoxBlurParameterMap& boxBlur,
                   const xgl::DR_pick_min_ParameterMap& pickMin, bool twoChannel);
    ~XglTextureList();
    XglTextureList(const XglTextureList&) = delete;
    XglTextureList& operator=(const XglTextureList&) = delete;

    // Absent tags throw std::out_of_range "invalid unordered_map<K, T> key".
    Connector GetConnector(MainTag tag) const;
    Connector GetConnector(ImageTag tag) const;
    Connector GetConnector(std::int32_t side, BoxBlurParameter::Tag tag) const;  // side 0 left, 1 right
    Connector GetConnector(DR_pick_min_Parameter::Tag tag) const;
    const gl_util::TextureList& Textures() const { return *textures_; }

private:
    std::unique_ptr<gl_util::TextureList> textures_;
    std::unordered_map<MainTag, GLuint> main_;
    std::unordered_map<ImageTag, GLuint> image_;
    std::unordered_map<BoxBlurParameter::Tag, GLuint> boxBlurLeft_, boxBlurRight_;
    std::unordered_map<DR_pick_min_Parameter::Tag, GLuint> pickMin_;
};

// 256 x 256 lookup textures indexed (own level, other level): GL_R8 deconvolved levels and
// GL_R32F level errors. The caller deletes them.
GLuint Create_deconv_lut(const xgl::XglDrawSettings& settings);
GLuint Create_lut_diff(const xgl::XglDrawSettings& settings);

class XglDependentShaderList {
public:
    explicit XglDependentShaderList(XglTextureList* textures);
    ~XglDependentShaderList();
    XglDependentShaderList(const XglDependentShaderList&) = delete;
    XglDependentShaderList& operator=(const XglDependentShaderList&) = delete;

    void SetXglTextureList(XglTextureList* textures) { textures_ = textures; }
    const XglTextureList* CurrentTextureList() const { return textures_; }
    // Once per frame, before the passes.
    void Bind(const ShaderDependencies& dependencies, const QuadBinding& quad);

    std::pair<GLuint, GLuint> DrawStereo_colgamma(GLuint left, GLuint right);
    std::array<GLuint, 8> DispatchStereo_BoxBlur(GLuint left, GLuint right);
    std::array<GLuint, 4> DispatchBoxBlurAll(std::int32_t side, GLuint input);
    GLuint DispatchBoxBlur(std::int32_t side, BoxBlurParameter::Tag tag, GLuint input);
    GLuint DrawLUT_gray(GLuint left, GLuint right, GLuint lutDiff);
    GLuint Dispatch_DRpre_gaussian5x5(GLuint input);
    GLuint Dispatch_DRpre_gray_laplacian(GLuint left, GLuint right);
    GLuint Draw_DRpre_gaussian3x3(GLuint input);
    GLuint Draw_DRpre_diff(GLuint input);
    GLuint DrawBlend(GLuint gaussian, GLuint difference);
    GLuint Draw_DR_gray_minmax(GLuint left, GLuint right, GLuint blend);
    GLuint DrawAll_DR_pick_min(GLuint input);
    GLuint Draw_DR_pick_min(DR_pick_min_Parameter::Tag tag, GLuint input);
    GLuint Draw_DR_boxblur_min(GLuint input);
    GLuint Draw_DR_base_up(GLuint input);
    GLuint Draw_colgamma(MainTag tag, GLuint input);

private:
    // Binds the pass, draws the quad with the texcoord vertex stage and clears the stages.
    GLuint DrawPass(const PassProgramObject& program, MainTag tag, std::span<const std::byte> block,
                    std::initializer_list<GLuint> inputs, GLuint sampler);
    void DrawQuad(const PassProgramObject& program, const PassParameters& parameters);
    gl_util::QuadDrawInfo QuadInfo(GLsizei width, GLsizei height) const;

    XglTextureList* textures_;
    ShaderDependencies dependencies_;
    QuadBinding quad_;
    PassProgramObject boxBlur_{PassProgram::Boxblur};
    PassProgramObject lutGray_{PassProgram::DRpre_LUT_gray};
    PassProgramObject gaussian5x5_{PassProgram::DRpre_gaussian5x5};
    PassProgramObject blend_{PassProgram::DRpre_blend};
    PassProgramObject laplacian_{PassProgram::DRpre_gray_laplacian};
    PassProgramObject pickMin_{PassProgram::DR_pick_min};
    PassProgramObject diff_{PassProgram::DRpre_diff};
    PassProgramObject gaussian3x3_{PassProgram::DRpre_gaussian3x3};
    PassProgramObject grayMinmax_{PassProgram::DR_gray_minmax};
    PassProgramObject boxblurMin_{PassProgram::DR_boxblur_min};
    PassProgramObject baseUp_{PassProgram::DR_base_up};
    // By colour step.
    std::array<PassProgramObject, 2> colgamma_{PassProgramObject{PassProgram::colgamma, ColourStep::PassThrough},
                                               PassProgramObject{PassProgram::colgamma, ColourStep::Convert}};
    gl_util::TexcoordVertexShader texcoordVertex_;
    gl_util::ScreenVertexShader screenVertex_;
    GLuint nearestSampler_ = 0;
    GLuint linearSampler_ = 0;
};

}  // namespace vaxo::zorq::lfd_renderer_opengl
