/*
 * Allocates the textures the passes write and finds them again by tag, and separately uploads the
 * two lookup tables. The constructor adds each texture to one shared TextureList and files its GL
 * name in a map for its kind of tag; GetConnector then reads those maps. The lookup textures are
 * not entered in any list, so whoever calls the Create functions has to delete them.
 */
#include <stdexcept>
#include "common/find_by_tag.hpp"

#include "lfd/opengl_xgl_pass_list.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {

namespace {

using gl_util::TextureKind;

// The 256 x 256 table as a single-level texture, left bound to GL_TEXTURE_2D of the active unit.
GLuint LookupTexture(GLenum internalFormat, GLenum type, const void* texels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Storage is immutable with one level, so size and format cannot change later and only the
    // texels are filled in. With one byte per texel a row is 256 bytes, which meets GL's default
    // 4-byte row alignment.
    glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat, xgl::kLutSide, xgl::kLutSide);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, xgl::kLutSide, xgl::kLutSide, GL_RED, type, texels);
    return texture;
}

}  // namespace

XglTextureList::XglTextureList(GLsizei width, GLsizei height, const xgl::BoxBlurParameterMap& boxBlur,
                               const xgl::DR_pick_min_ParameterMap& pickMin, bool twoChannel)
    : textures_(std::make_unique<gl_util::TextureList>()) {
    // Applies to the pick-min textures and to DR_gray_minmax, DR_base_up and DR_boxblur_min; the
    // other formats are fixed.
    const TextureKind dr = twoChannel ? TextureKind::Rg32f : TextureKind::Rgba32f;
    gl_util::TextureList& t = *textures_;
    for (const auto& [tag, parameter] : boxBlur) {
        // Both eyes get the same size per tag but separate textures, because one eye's levels must
        // survive while the other eye is processed.
        boxBlurLeft_[tag] = t.Add(TextureKind::Rgba8, parameter.width, parameter.height);
        boxBlurRight_[tag] = t.Add(TextureKind::Rgba8, parameter.width, parameter.height);
    }
    for (MainTag tag : {MainTag::split_left, MainTag::split_right, MainTag::colgamma_left, MainTag::colgamma_right,
                        MainTag::lut_gray})
        main_[tag] = t.Add(TextureKind::Rgba8, width, height);
    image_[ImageTag::DRpre_gaussian5x5] = t.Add(TextureKind::Rgba8, width, height);
    for (MainTag tag : {MainTag::DRpre_gaussian3x3, MainTag::DRpre_diff, MainTag::Blend})
        main_[tag] = t.Add(TextureKind::Rg32f, width, height);
    image_[ImageTag::DRpre_gray_laplacian] = t.Add(TextureKind::Rg32f, width, height);
    for (const auto& [tag, parameter] : pickMin) pickMin_[tag] = t.Add(dr, parameter.width, parameter.height);
    main_[MainTag::DR_gray_minmax] = t.Add(dr, width, height);
    main_[MainTag::DR_base_up] = t.Add(dr, width, height);
    // Integer division drops the remainder: a height of 180 gives 11 rows. A side below 16 would
    // come out as zero.
    main_[MainTag::DR_boxblur_min] = t.Add(dr, width / 16, height / 16);
}

XglTextureList::~XglTextureList() {
    main_.clear();
    image_.clear();
    boxBlurLeft_.clear();
    boxBlurRight_.clear();
    pickMin_.clear();
    textures_.reset();
}

// Input and output are the same GL name, so a pass must not sample the connector it is drawing
// into; GL leaves such feedback undefined.
Connector XglTextureList::GetConnector(MainTag tag) const {
    const GLuint name = lfd_renderer::FindByTag(main_, tag);
    return {name, name};
}

Connector XglTextureList::GetConnector(ImageTag tag) const {
    const GLuint name = lfd_renderer::FindByTag(image_, tag);
    return {name, name};
}

// Side 0 means left, and any other value selects the right eye's map.
Connector XglTextureList::GetConnector(std::int32_t side, BoxBlurParameter::Tag tag) const {
    const GLuint name = lfd_renderer::FindByTag(side == 0 ? boxBlurLeft_ : boxBlurRight_, tag);
    return {name, name};
}

Connector XglTextureList::GetConnector(DR_pick_min_Parameter::Tag tag) const {
    const GLuint name = lfd_renderer::FindByTag(pickMin_, tag);
    return {name, name};
}

GLuint Create_deconv_lut(const xgl::XglDrawSettings& settings) {
    chrome_tracing_profiler::TraceScope scope("Create_deconv_lut");
    xgl::XglParameterBuilder builder;
    // Assigns just the base part of the builder, so members the builder adds itself keep their
    // initial values.
    static_cast<xgl::LutBuilderParameters&>(builder) = xgl::LutBuilderParameters::FromDrawSettings(settings);
    const auto table = builder.Build();
    return LookupTexture(GL_R8, GL_UNSIGNED_BYTE, table.data());
}

GLuint Create_lut_diff(const xgl::XglDrawSettings& settings) {
    chrome_tracing_profiler::TraceScope scope("Create_lut_diff");
    xgl::XglAndDRpre_LUT_gray_ParameterBuilder builder;
    static_cast<xgl::LutBuilderParameters&>(builder) = xgl::LutBuilderParameters::FromDrawSettings(settings);
    const auto table = builder.Build();
    // A float format keeps table values that are negative or above 1, which the R8 format of the
    // other table would clamp.
    return LookupTexture(GL_R32F, GL_FLOAT, table.data());
}

}  // namespace vaxo::zorq::lfd_renderer_opengl
