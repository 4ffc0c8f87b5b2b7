/*
 * Draws a stereo or mono image into the caller's render target with OpenGL. LfdRendererOpengl
 * holds the settings for the next draw and puts a GlStateGuard around the work that touches GL;
 * RendererCore owns the programs and textures. Its DrawQuad obtains a left and a right input,
 * splitting a side-by-side image where needed, then binds one of three final programs: plan A,
 * plan A with homography, or xgl after its chain of preparatory passes. The setters only store
 * values, which take effect at the next Draw.
 */
#include <cstring>

#include "lfd/opengl_lfd_renderer.hpp"
#include "compositor/gl_state_guard.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {

namespace {

using chrome_tracing_profiler::TraceScope;

// The span points at the argument itself and copies nothing, so the value has to live until the
// Bind that uploads it returns.
template <class T>
std::span<const std::byte> BlockBytes(const T& value) {
    return std::as_bytes(std::span(&value, 1));
}

using lfd_renderer::IntSlot;

// The block of the split pass: 1 for the left view.
struct SideBlock {
    std::int32_t side;
};

}  // namespace

RendererCore::RendererCore(const OpenglRendererInput& init, const XglRendererParameters& param)
    : init_(init), settings_(param.drawSettings) {
    TraceScope scope("RendererCore::", "RendererCore");
    CreateRenderResouces(settings_.width, settings_.height);
}

RendererCore::~RendererCore() {
    xgl_.reset();
    for (auto& program : xglPlanA_) program.reset();
    for (auto& program : xglPlanAWithHomography_) program.reset();
    split_.reset();
    screenVertex_.reset();
    // The pass list works on a plain pointer to one of the texture lists, so it goes before both.
    passList_.reset();
    textureList1_.reset();
    textureList2_.reset();
    glDeleteSamplers(1, &sampler_);
    glDeleteTextures(1, &deconvLut_);
    glDeleteTextures(1, &lutDiff_);
}

void RendererCore::CreateRenderResouces(GLsizei width, GLsizei height) {
    TraceScope scope("RendererCore::", "CreateRenderResouces");
    dependencies_ = lfd_renderer::MakeShaderDependencies(settings_, width, height);
    quad_.width = width;
    quad_.height = height;
    // Freeing the old lists first avoids holding two sets of textures at once; on the first call
    // both pointers are null and this does nothing.
    textureList1_.reset();
    textureList2_.reset();
    // The two lists share sizes and parameters and differ only in the last flag. DrawQuad picks
    // between them by the kind of the pass.
    textureList1_ = std::make_unique<XglTextureList>(width, height, dependencies_.boxBlurParameters,
                                                     dependencies_.pickMinParameters, true);
    textureList2_ = std::make_unique<XglTextureList>(width, height, dependencies_.boxBlurParameters,
                                                     dependencies_.pickMinParameters, false);
    passList_ = std::make_unique<XglDependentShaderList>(textureList1_.get());
    screenVertex_ = std::make_unique<gl_util::ScreenVertexShader>();
    xgl_ = std::make_unique<PassProgramObject>(PassProgram::xgl);
    // The colour step is compiled into the source as a define, so each variant is a program of its
    // own, built here and later indexed by step. The xgl and split programs do not convert colour
    // and need just one.
    for (const ColourStep step : {ColourStep::PassThrough, ColourStep::Convert}) {
        xglPlanA_[std::size_t(step)] = std::make_unique<PassProgramObject>(PassProgram::xgl_plan_a, step);
        xglPlanAWithHomography_[std::size_t(step)] =
            std::make_unique<PassProgramObject>(PassProgram::xgl_plan_a_with_homography, step);
    }
    split_ = std::make_unique<PassProgramObject>(PassProgram::split_side_by_side);
    deconvLut_ = Create_deconv_lut(settings_);
    lutDiff_ = Create_lut_diff(settings_);
    sampler_ = gl_util::CreateNearestClampSampler();
    width_ = width;
    height_ = height;
}

void RendererCore::SetXgl(const XglShaderConstants& constants) {
    TraceScope scope("RendererCore::", "SetXgl");
    // Only the constants are replaced; crosstalkMode sits beside them in the block and is set anew
    // by each DrawQuad.
    dependencies_.xglBlock.constants = constants;
}

// Sets the single-view viewport and binds the screen vertex stage together. It has to run again
// after anything that changes either, such as the double-width split or the pass chain.
void RendererCore::SetDefaultViewport() {
    TraceScope scope("RendererCore::", "SetDefaultViewport");
    glViewport(0, 0, width_, height_);
    screenVertex_->Bind(
        {&pipeline_, indexBuffer_.Name(), vertexArray_.GetVertexBuffer(), vertexArray_.GetVertexArray(), {width_, height_}});
}

// Binds the program, its blocks, its inputs and the caller's render target, but does not draw;
// DrawQuad issues the draw call at its end. Blocks go in the order of the program's register list,
// for instance b1 then b2 for xgl. The position of an input is its texture unit.
void RendererCore::DrawFinal(const PassProgramObject& program, std::initializer_list<std::span<const std::byte>> blocks,
                             std::initializer_list<GLuint> inputs) {
    PassParameters parameters{&pipeline_, {}, {}, std::span<const GLuint>(inputs.begin(), inputs.size()), sampler_,
                              init_.renderTarget};
    std::size_t i = 0;
    for (const auto& block : blocks) parameters.blocks[i++] = block;
    program.Bind(parameters);
}

void RendererCore::DrawQuad(std::int32_t level, bool homographyEnabled,
                            const std::array<std::array<float, 4>, 6>& homography) {
    TraceScope scope("RendererCore::", "DrawQuad");
    pipeline_.ClearStages();
    // With blending on, a pass would mix its output with the old contents of its target instead of
    // replacing them.
    glDisable(GL_BLEND);
    GLuint framebuffer = 0;
    // Fragment passes attach their output to whichever framebuffer is bound, so this one must be
    // bound before the first pass. It lives for this call only.
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);

    const xgl::RenderingPass pass = xgl::GetRenderingPass(level);
    // Kind 2 uses textureList2_ and mode 0, kind 1 uses textureList1_ and mode 1. Another kind, or
    // a disabled pass, leaves mode 2, which skips the chain that makes the base texture.
    std::int32_t mode = 2;
    if (pass.enabled) {
        passList_->SetXglTextureList(pass.kind == 2 ? textureList2_.get() : textureList1_.get());
        mode = pass.kind == 2 ? 0 : pass.kind == 1 ? 1 : 2;
    }
    dependencies_.xglBlock.crosstalkMode = mode;

    quad_ = {vertexArray_.GetVertexBuffer(), indexBuffer_.Name(), vertexArray_.GetVertexArray(), width_, height_,
             gl_util::QuadIndexBuffer::GetCount(), &pipeline_};
    SetDefaultViewport();

    // Plan A reads a side-by-side image in place; the chain and the homography pass need it split.
    const bool readInPlace = init_.multiPass == 0 && (mono_ || (!pass.enabled && !homographyEnabled));
    const std::int32_t sideBySideFlag = readInPlace ? 1 : 0;
    GLuint left = init_.leftTexture, right = init_.rightTexture;
    // Reading in place gives both inputs the same texture and sets the flag to 1. With a nonzero
    // multiPass the caller's separate left and right textures are used as they are.
    if (readInPlace) {
        left = right = init_.texture;
    } else if (init_.multiPass == 0) {
        // The side-by-side image is twice as wide as each view: a double-width viewport maps its
        // halves onto the split textures.
        glViewport(0, 0, 2 * width_, height_);
        // The split textures always come from textureList1_, even when the pass itself runs on
        // textureList2_.
        for (const auto& [side, tag] : {std::pair{1, MainTag::split_left}, std::pair{0, MainTag::split_right}}) {
            const GLuint output = textureList1_->GetConnector(tag).output;
            const SideBlock block{side};
            const GLuint inputs[] = {init_.texture};
            split_->Bind({&pipeline_, {}, {BlockBytes(block), {}}, inputs, sampler_, output});
            glDrawElements(GL_TRIANGLES, gl_util::QuadIndexBuffer::GetCount(), GL_UNSIGNED_INT, nullptr);
        }
        pipeline_.ClearStages();
        left = textureList1_->GetConnector(MainTag::split_left).output;
        right = textureList1_->GetConnector(MainTag::split_right).output;
    }
    // Undoes the split's viewport: for views 1920 wide it was 3840.
    SetDefaultViewport();

    const auto& constants = dependencies_.xglBlock.constants;
    const auto step = std::size_t(lfd_renderer::ColourStepOf(constants));
    // Mono is tested first, so it goes to plan A even when a pass or the homography is enabled.
    if (mono_) {
        const IntSlot monoFlags{0, 1, 0, sideBySideFlag};
        DrawFinal(*xglPlanA_[step], {BlockBytes(constants), BlockBytes(monoFlags)}, {left, right});
    } else if (pass.enabled) {
        passList_->Bind(dependencies_, quad_);
        const auto [colgammaLeft, colgammaRight] = passList_->DrawStereo_colgamma(left, right);
        const auto blur = passList_->DispatchStereo_BoxBlur(colgammaLeft, colgammaRight);
        // Stays 0 in mode 2, so the final pass then gets no texture at t10.
        GLuint base = 0;
        // Two branches meet in the blend: the gray LUT image through the 5x5 Gaussian, and the
        // Laplacian through the 3x3 Gaussian and the difference. The result then runs through
        // minmax, pick-min and box minimum, each step reading the one before, so the order is
        // fixed.
        if (mode == 0 || mode == 1) {
            const GLuint lut = passList_->DrawLUT_gray(colgammaLeft, colgammaRight, lutDiff_);
            const GLuint g5 = passList_->Dispatch_DRpre_gaussian5x5(lut);
            const GLuint lap = passList_->Dispatch_DRpre_gray_laplacian(colgammaLeft, colgammaRight);
            const GLuint g3 = passList_->Draw_DRpre_gaussian3x3(lap);
            const GLuint diff = passList_->Draw_DRpre_diff(g3);
            const GLuint blend = passList_->DrawBlend(g5, diff);
            const GLuint minmax = passList_->Draw_DR_gray_minmax(colgammaLeft, colgammaRight, blend);
            const GLuint pick = passList_->DrawAll_DR_pick_min(minmax);
            const GLuint boxMin = passList_->Draw_DR_boxblur_min(pick);
            base = passList_->Draw_DR_base_up(boxMin);
        }
        SetDefaultViewport();
        // Textures by t-register; the final pass does not read t11, the error table of the DR chain.
        const IntSlot noFlags{};
        DrawFinal(*xgl_, {BlockBytes(dependencies_.xglBlock), BlockBytes(noFlags)},
                  {colgammaLeft, colgammaRight, blur[0], blur[1], blur[2], blur[3], blur[4], blur[5], blur[6], blur[7],
                   base, lutDiff_, deconvLut_});
    } else if (homographyEnabled) {
        struct {
            XglShaderConstants constants;
            std::array<std::array<float, 4>, 6> homography;
        } block{constants, homography};
        // The homography takes 6 x 4 floats, 96 bytes, which leaves 224 for the constants. The
        // block is uploaded as raw bytes, so a change in size here must be matched in the shader.
        static_assert(sizeof block == 320);
        DrawFinal(*xglPlanAWithHomography_[step], {BlockBytes(block)}, {left, right});
    } else {
        const IntSlot stereoFlags{0, 0, 0, sideBySideFlag};
        DrawFinal(*xglPlanA_[step], {BlockBytes(constants), BlockBytes(stereoFlags)}, {left, right});
    }

    // This one draw serves all the branches above, each of which has only bound its final program.
    glDrawElements(GL_TRIANGLES, gl_util::QuadIndexBuffer::GetCount(), GL_UNSIGNED_INT, nullptr);
    screenVertex_->Unbind();
    pipeline_.ClearStages();
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
}

LfdRendererOpengl::LfdRendererOpengl(const OpenglRendererInput& init, const XglRendererParameters& param) {
    TraceScope scope("LfdRendererOpengl::", "RendererOpengl");
    const opengl_graphics_utility::GlStateGuard applicationState;
    // libepoxy resolves the entry points of the current context on first use.
    core_ = std::make_unique<RendererCore>(init, param);
}

LfdRendererOpengl::~LfdRendererOpengl() {
    TraceScope scope("LfdRendererOpengl::", "~RendererOpengl");
    // Destroying the core deletes GL objects, so the context that owns them must be current here.
    const opengl_graphics_utility::GlStateGuard applicationState;
    core_.reset();
}

void LfdRendererOpengl::SetXgl(const XglShaderConstants& constants) {
    TraceScope scope("LfdRendererOpengl::", "SetXgl");
    core_->SetXgl(constants);
}

void LfdRendererOpengl::SetCrosstalkCompensationParams(std::int32_t level) {
    TraceScope scope("LfdRendererOpengl::", "SetCrosstalkCompensationParams");
    // Not checked here; DrawQuad hands the level to GetRenderingPass, which decides whether a pass
    // runs and of which kind.
    level_ = level;
}

void LfdRendererOpengl::Draw() {
    TraceScope scope("LfdRendererOpengl::", "Draw");
    // Declared before the drawing so that it is destroyed after DrawQuad has finished, also when
    // that throws.
    const opengl_graphics_utility::GlStateGuard applicationState;
    core_->DrawQuad(level_, homographyEnabled_, homography_);
}

std::unique_ptr<xr_compositor_if::LfdRendererOpengl> CreateLfdRendererOpengl(const OpenglRendererInput& init,
                                                                             const XglRendererParameters& param) {
    return std::make_unique<LfdRendererOpengl>(init, param);
}

}  // namespace vaxo::zorq::lfd_renderer_opengl
