/*
 * Runs the draws and compute dispatches that make up the OpenGL pass chain. A pass looks up its
 * output texture by tag, hands its constants to a program as raw bytes, draws or dispatches
 * through the shared pipeline object and returns the output's GL name, which the caller feeds to a
 * later pass. Bind has to come first, because the passes take their constants, sizes and quad from
 * what it stored. The viewport is shared context state: passes at reduced size set their own and
 * put the full size back, and passes that go through DrawPass rely on that.
 */
#include <stdexcept>
#include "common/find_by_tag.hpp"

#include "lfd/opengl_xgl_pass_list.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {

namespace {

using chrome_tracing_profiler::TraceScope;

// The span views the caller's object and copies nothing, so the object must stay alive until the
// program has taken the bytes. Padding inside T would be passed on too.
template <class T>
std::span<const std::byte> Bytes(const T& value) {
    return std::as_bytes(std::span(&value, 1));
}

// Handed over as raw bytes, so the field order is the layout the shader reads: four 4-byte
// integers, 16 bytes without padding.
struct BoxBlurBlock {
    std::int32_t scale, boxSize, inputWidth, inputHeight;
};
struct PickMinBlock {
    std::int32_t inputWidth, inputHeight, extentX, extentY;
};

// GL's defaults for a new sampler minify through mipmaps and repeat at the borders, so both
// filters and both wrap modes are set here. The caller has to delete the returned name.
GLuint CreateLinearClampSampler() {
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return sampler;
}

}  // namespace

// Creates GL sampler objects, so a context must be current here, and again in the destructor that
// deletes them.
XglDependentShaderList::XglDependentShaderList(XglTextureList* textures)
    : textures_(textures),
      nearestSampler_(gl_util::CreateNearestClampSampler()),
      linearSampler_(CreateLinearClampSampler()) {}

XglDependentShaderList::~XglDependentShaderList() {
    glDeleteSamplers(1, &linearSampler_);
    glDeleteSamplers(1, &nearestSampler_);
}

// Replaces the inputs of later passes as a whole. A changed constant or quad size reaches the
// shaders only after another call, and the pipeline and buffers named in the quad must remain
// valid while passes run.
void XglDependentShaderList::Bind(const ShaderDependencies& dependencies, const QuadBinding& quad) {
    dependencies_ = dependencies;
    quad_ = quad;
}

// Size is a parameter because Draw_DR_boxblur_min describes its smaller target while DrawQuad
// passes the full quad size.
gl_util::QuadDrawInfo XglDependentShaderList::QuadInfo(GLsizei width, GLsizei height) const {
    return {quad_.pipeline, quad_.indexBuffer, quad_.vertexBuffer, quad_.vertexArray, {width, height}};
}

// Leaves the viewport alone; the caller must have set it. The vertex stage is told the full quad
// size even when the viewport is smaller, as in Draw_DR_pick_min.
void XglDependentShaderList::DrawQuad(const PassProgramObject& program, const PassParameters& parameters) {
    texcoordVertex_.Bind(QuadInfo(quad_.width, quad_.height));
    program.Bind(parameters);
    // The null pointer is an offset of zero into the bound index buffer, whose entries must be
    // 32-bit to match GL_UNSIGNED_INT.
    glDrawElements(GL_TRIANGLES, quad_.indexCount, GL_UNSIGNED_INT, nullptr);
    quad_.pipeline->ClearStages();
}

// Common path for passes that draw at the current viewport. An empty block stands for a pass
// without constants. The span over inputs points into the caller's braced list, which lives until
// the call returns, so nothing may keep it longer.
GLuint XglDependentShaderList::DrawPass(const PassProgramObject& program, MainTag tag,
                                        std::span<const std::byte> block, std::initializer_list<GLuint> inputs,
                                        GLuint sampler) {
    const GLuint output = textures_->GetConnector(tag).output;
    DrawQuad(program,
             {quad_.pipeline, {}, {block, {}}, std::span<const GLuint>(inputs.begin(), inputs.size()), sampler, output});
    return output;
}

std::pair<GLuint, GLuint> XglDependentShaderList::DrawStereo_colgamma(GLuint left, GLuint right) {
    TraceScope scope("vaxo::zorq::lfd_renderer_opengl::XglDependentShaderList::DrawStereo_colgamma_CPU");
    const GLuint l = Draw_colgamma(MainTag::colgamma_left, left);
    const GLuint r = Draw_colgamma(MainTag::colgamma_right, right);
    return {l, r};
}

GLuint XglDependentShaderList::Draw_colgamma(MainTag tag, GLuint input) {
    const GLuint output = textures_->GetConnector(tag).output;
    glViewport(0, 0, quad_.width, quad_.height);
    // Narrows the view to the colour rows of the constant block; the bytes are still those inside
    // dependencies_.
    const auto block = Bytes(dependencies_.xglBlock).subspan(lfd_renderer::kColourRowsOffset,
                                                             lfd_renderer::kColourRowsBytes);
    const GLuint inputs[] = {input};
    // The step computed from the constants is used directly as an index, so colgamma_ needs a
    // program for each value ColourStepOf can return.
    const auto step = lfd_renderer::ColourStepOf(dependencies_.xglBlock.constants);
    DrawQuad(colgamma_[std::size_t(step)], {quad_.pipeline, {}, {block, {}}, inputs, nearestSampler_, output});
    return output;
}

// The result holds the left eye's levels at 0 to 3 and the right eye's at 4 to 7, so level 2 of
// the right eye is element 6.
std::array<GLuint, 8> XglDependentShaderList::DispatchStereo_BoxBlur(GLuint left, GLuint right) {
    const auto l = DispatchBoxBlurAll(0, left);
    const auto r = DispatchBoxBlurAll(1, right);
    return {l[0], l[1], l[2], l[3], r[0], r[1], r[2], r[3]};
}

// Two blurs make one level, and each level continues from the one before. Level 2, for example,
// runs tags 4 and 5 on the result of tag 3, and only the output of tag 5 is returned for it. The
// tag values must therefore stay consecutive from 0 to 7.
std::array<GLuint, 4> XglDependentShaderList::DispatchBoxBlurAll(std::int32_t side, GLuint input) {
    std::array<GLuint, 4> levels{};
    GLuint running = input;
    for (std::int32_t level = 0; level < 4; ++level) {
        running = DispatchBoxBlur(side, static_cast<BoxBlurParameter::Tag>(2 * level), running);
        running = DispatchBoxBlur(side, static_cast<BoxBlurParameter::Tag>(2 * level + 1), running);
        levels[static_cast<std::size_t>(level)] = running;
    }
    return levels;
}

// Tag picks the parameters shared by both eyes, while side picks the eye's own output texture. The
// group counts are stored signed and cast, so they must not be negative.
GLuint XglDependentShaderList::DispatchBoxBlur(std::int32_t side, BoxBlurParameter::Tag tag, GLuint input) {
    const BoxBlurParameter& p = lfd_renderer::FindByTag(dependencies_.boxBlurParameters, tag);
    const GLuint output = textures_->GetConnector(side, tag).output;
    const BoxBlurBlock block{p.resizeFactor, p.boxSize, p.outputWidth, p.outputHeight};
    const GLuint inputs[] = {input};
    boxBlur_.Dispatch({quad_.pipeline,
                       {GLuint(p.groupsX), GLuint(p.groupsY), GLuint(p.groupsZ)},
                       {Bytes(block), {}},
                       inputs,
                       0,
                       output});
    // The compute program would otherwise stay attached to the pipeline object that the following
    // draws use.
    quad_.pipeline->ClearStages();
    return output;
}

GLuint XglDependentShaderList::DrawLUT_gray(GLuint left, GLuint right, GLuint lutDiff) {
    return DrawPass(lutGray_, MainTag::lut_gray, {}, {left, right, lutDiff}, nearestSampler_);
}

// Uses the same group counts as the laplacian dispatch, since both write textures of the full
// panel size.
GLuint XglDependentShaderList::Dispatch_DRpre_gaussian5x5(GLuint input) {
    const GLuint output = textures_->GetConnector(ImageTag::DRpre_gaussian5x5).output;
    const auto& g = dependencies_.imageGroups;
    const GLuint inputs[] = {input};
    gaussian5x5_.Dispatch({quad_.pipeline, {g[0], g[1], g[2]}, {Bytes(dependencies_.gaussian5x5), {}}, inputs, 0,
                           output});
    quad_.pipeline->ClearStages();
    return output;
}

GLuint XglDependentShaderList::Dispatch_DRpre_gray_laplacian(GLuint left, GLuint right) {
    const GLuint output = textures_->GetConnector(ImageTag::DRpre_gray_laplacian).output;
    const auto& g = dependencies_.imageGroups;
    const GLuint inputs[] = {left, right};
    laplacian_.Dispatch({quad_.pipeline, {g[0], g[1], g[2]}, {Bytes(dependencies_.laplacianKernel), {}}, inputs, 0,
                         output});
    quad_.pipeline->ClearStages();
    return output;
}

GLuint XglDependentShaderList::Draw_DRpre_gaussian3x3(GLuint input) {
    return DrawPass(gaussian3x3_, MainTag::DRpre_gaussian3x3, Bytes(dependencies_.gaussian3x3), {input},
                    nearestSampler_);
}

GLuint XglDependentShaderList::Draw_DRpre_diff(GLuint input) {
    return DrawPass(diff_, MainTag::DRpre_diff, {}, {input}, nearestSampler_);
}

GLuint XglDependentShaderList::DrawBlend(GLuint gaussian, GLuint difference) {
    return DrawPass(blend_, MainTag::Blend, Bytes(dependencies_.blendConstants), {gaussian, difference},
                    nearestSampler_);
}

GLuint XglDependentShaderList::Draw_DR_gray_minmax(GLuint left, GLuint right, GLuint blend) {
    return DrawPass(grayMinmax_, MainTag::DR_gray_minmax, Bytes(dependencies_.minmaxConstants),
                    {left, right, blend}, nearestSampler_);
}

// Runs tags 0 to 3 in order, each reading the previous output, and returns the texture of tag 3.
// Reordering the tags would change which size feeds which.
GLuint XglDependentShaderList::DrawAll_DR_pick_min(GLuint input) {
    GLuint running = input;
    for (std::int32_t tag = 0; tag < 4; ++tag)
        running = Draw_DR_pick_min(static_cast<DR_pick_min_Parameter::Tag>(tag), running);
    return running;
}

GLuint XglDependentShaderList::Draw_DR_pick_min(DR_pick_min_Parameter::Tag tag, GLuint input) {
    const DR_pick_min_Parameter& p = lfd_renderer::FindByTag(dependencies_.pickMinParameters, tag);
    const GLuint output = textures_->GetConnector(tag).output;
    const PickMinBlock block{p.doubleWidth, p.doubleHeight, p.firstValue, p.secondValue};
    const GLuint inputs[] = {input};
    glViewport(0, 0, p.width2, p.height2);
    DrawQuad(pickMin_, {quad_.pipeline, {}, {Bytes(block), {}}, inputs, nearestSampler_, output});
    // Passes drawn through DrawPass do not set a viewport, so leaving the reduced one here would
    // shrink their output.
    glViewport(0, 0, quad_.width, quad_.height);
    return output;
}

// Does its own binding instead of calling DrawQuad because it needs the other vertex program, told
// the reduced size, and the linear sampler.
GLuint XglDependentShaderList::Draw_DR_boxblur_min(GLuint input) {
    const auto& c = dependencies_.boxblurMinConstants;
    const GLuint output = textures_->GetConnector(MainTag::DR_boxblur_min).output;
    const GLuint inputs[] = {input};
    glViewport(0, 0, c.width, c.height);
    screenVertex_.Bind(QuadInfo(c.width, c.height));
    boxblurMin_.Bind({quad_.pipeline, {}, {Bytes(c), {}}, inputs, linearSampler_, output});
    glDrawElements(GL_TRIANGLES, quad_.indexCount, GL_UNSIGNED_INT, nullptr);
    quad_.pipeline->ClearStages();
    glViewport(0, 0, quad_.width, quad_.height);
    return output;
}

// Draws at the current viewport, so it depends on the reduced passes before it having restored the
// full size.
GLuint XglDependentShaderList::Draw_DR_base_up(GLuint input) {
    TraceScope scope("vaxo::zorq::lfd_renderer_opengl::XglDependentShaderList::Draw_DR_base_up_CPU");
    return DrawPass(baseUp_, MainTag::DR_base_up, {}, {input}, nearestSampler_);
}

}  // namespace vaxo::zorq::lfd_renderer_opengl
