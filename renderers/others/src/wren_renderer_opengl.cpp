/*
 * Weaves two eye images into an OpenGL texture of the application, optionally with crosstalk
 * correction. The public class wraps construction, drawing and destruction in a state guard, and
 * RendererCore does the work. DrawQuad gets the eye images, splitting a side-by-side source first,
 * computes the fit and then binds either the plan-A program or the corrected chain's final
 * program; one shared draw call at its end renders whichever was bound. The fitted constants and
 * the mode travel through dependencies_, which must be filled before DrawCorrected reads it. A
 * current OpenGL context is needed for everything except the setters.
 */
#include <epoxy/gl.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "compositor/gl_state_guard.hpp"
#include "compositor/opengl_graphics_utility.hpp"
#include "lfd/opengl_xgl_pass_list.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "others/wren_renderers.hpp"
#include "gl_program_from_hlsl.hpp"
#include "scrambled_source.hpp"
#include "wren_hlsl.hpp"
#include "wren_shader_dependencies.hpp"
#include "wren_weaving.hpp"
#include "wren_xgl_hlsl.hpp"

namespace vaxo::zorq::wren_renderer {

namespace {

namespace gl_util = opengl_graphics_utility;
namespace lfd_gl = lfd_renderer_opengl;
using chrome_tracing_profiler::TraceScope;
using xr_compositor_if::OpenglRendererInput;

// Scramble below and CreateFragmentProgramFromHlsl in FragmentProgram must be given the same key,
// or the source would not come back as HLSL.
constexpr std::array<std::uint8_t, 4> kSourceKey{0x57, 0x72, 0x65, 0x6e};

// The programs of the Direct3D 11 renderer, in the same HLSL, with the OpenGL blocks and input.
constexpr auto kSplitSource = renderer_parts::Scramble(
    renderer_parts::JoinSource(renderer_parts::kScreenPixelInputHlsl, kOpenglImageTexcoordHlsl,
                               renderer_parts::kLoadNearestHlsl, kSplitSideBlockOpenglHlsl, kSplitSideBySideBodyHlsl),
    kSourceKey);

// The join order is the declaration order of the shader: the blocks precede the helpers, and the
// body with its calls comes last.
constexpr auto kPlanASource = renderer_parts::Scramble(
    renderer_parts::JoinSource(renderer_parts::kScreenPixelInputHlsl, renderer_parts::kLoadNearestHlsl,
                               kPlanABlocksOpenglHlsl, kWeavingHlsl, kEyeImagesHlsl, kPlanABodyHlsl),
    kSourceKey);

constexpr auto kXglSource = renderer_parts::Scramble(
    renderer_parts::JoinSource(renderer_parts::kScreenPixelInputHlsl, renderer_parts::kLoadNearestHlsl, kXglBlockHlsl,
                               kXglNoBlendHlsl, kWeavingHlsl, kXglBodyHlsl),
    kSourceKey);

// The final block as uploaded: whole 16-byte rows.
struct XglUpload {
    WrenXglBlock block;
    std::int32_t padding[3] = {0, 0, 0};
};
// 864 bytes are 54 rows of 16. A change to WrenXglBlock that breaks this layout stops the build
// here and calls for new padding.
static_assert(sizeof(XglUpload) == 864);

// The sampler uniforms from this location on, one per texture.
constexpr int kFirstSamplerLocation = 3;

// One integer padded to a full row. It carries the side for the split program and the mono flag
// for plan A.
struct Block16 {
    std::int32_t first = 0;
    std::int32_t padding[3] = {0, 0, 0};
};
static_assert(sizeof(Block16) == 16);

// A fragment program with its uniform buffers, one per binding point from `firstBinding`.
template <std::size_t Buffers>
class FragmentProgram {
public:
    template <std::size_t N>
    explicit FragmentProgram(const renderer_parts::ScrambledSource<N>& source) {
        glGenBuffers(Buffers, buffers_.data());
        // A constructor that throws gets no destructor call, so the buffers already generated have
        // to be deleted here before the error goes on.
        try {
            program_ =
                renderer_parts::CreateFragmentProgramFromHlsl(source.View(), kSourceKey, kFirstSamplerLocation);
        } catch (...) {
            glDeleteBuffers(Buffers, buffers_.data());
            throw;
        }
    }
    ~FragmentProgram() {
        glDeleteProgram(program_);
        glDeleteBuffers(Buffers, buffers_.data());
    }
    // The object owns GL names; a copy would delete the same program and buffers a second time.
    FragmentProgram(const FragmentProgram&) = delete;
    FragmentProgram& operator=(const FragmentProgram&) = delete;

    // The pointer is read during Bind, where glBufferData copies the bytes, so callers can pass
    // the address of a local block.
    struct Upload {
        const void* data;
        GLsizeiptr bytes;
    };
    // Attaches `output` to the bound framebuffer, binds the textures from unit 0 (sampler
    // uniforms from location 3) and uploads one block per buffer, bound from binding point 1.
    void Bind(gl_util::ProgramPipeline& pipeline, const std::vector<GLuint>& textures, GLuint sampler, GLuint output,
              const std::array<Upload, Buffers>& blocks) {
        pipeline.UseFragmentProgram(program_);
        // Works on the framebuffer that is bound at the time, so DrawQuad has to bind its own
        // before the first Bind.
        glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, output, 0);
        std::vector<gl_util::TextureUnitBinding> units;
        for (std::size_t i = 0; i < textures.size(); ++i)
            units.push_back({textures[i], sampler, static_cast<GLint>(kFirstSamplerLocation + i)});
        gl_util::BindTextureUnits(program_, units);
        // blocks[i] goes to binding point 1 + i: plan A has its constants at 1 and the mono block
        // at 2. glBufferData gives the buffer fresh storage each time, so a new block need not
        // match the size of the previous one.
        for (std::size_t i = 0; i < Buffers; ++i) {
            glBindBuffer(GL_UNIFORM_BUFFER, buffers_[i]);
            glBufferData(GL_UNIFORM_BUFFER, blocks[i].bytes, blocks[i].data, GL_DYNAMIC_DRAW);
            glBindBuffer(GL_UNIFORM_BUFFER, 0);
            glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(1 + i), buffers_[i]);
        }
    }

private:
    GLuint program_ = 0;
    std::array<GLuint, Buffers> buffers_{};
};

struct TextureSize {
    std::uint32_t width = 0, height = 0;
};

// The size of level 0 of an application texture, whatever its target; 0 x 0 when unreadable.
TextureSize GetTextureSize(GLuint texture) {
    TextureSize size;
    if (texture == 0) return size;
    GLint width = 0, height = 0;
    // Direct state access reads the size without knowing the texture's target. Without it, or when
    // it yields no size, width and height stay zero and the loop below tries targets in turn.
    if (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_direct_state_access")) {
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &width);
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_HEIGHT, &height);
    }
    struct Target {
        GLenum target, binding;
    };
    constexpr Target kTargets[] = {{GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D},
                                   {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY},
                                   {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE}};
    // A texture name can be bound only to the target it was created with; a wrong guess raises an
    // error and the size query is skipped. The previous binding is put back after each try, so
    // probing leaves the active unit as it was.
    for (const Target& t : kTargets) {
        if (width > 0 && height > 0) break;
        width = height = 0;
        GLint previous = 0;
        glGetIntegerv(t.binding, &previous);
        glBindTexture(t.target, texture);
        if (glGetError() == GL_NO_ERROR) {
            glGetTexLevelParameteriv(t.target, 0, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(t.target, 0, GL_TEXTURE_HEIGHT, &height);
        }
        glBindTexture(t.target, static_cast<GLuint>(previous));
    }
    // Wrong guesses leave error flags behind; draining them keeps them out of later glGetError
    // calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (width > 0 && height > 0) size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    return size;
}

class RendererCore {
public:
    // The output size comes from parameters.drawSettings, while init supplies the textures, the
    // target and the multiPass choice.
    RendererCore(const OpenglRendererInput& init, const WrenXglRendererParameters& parameters)
        : init_(init), xgl_(parameters.constants) {
        TraceScope scope("RendererCore::", "RendererCore");
        CreateRenderResouces(parameters);
    }
    // OpenGL ignores the name 0 in these calls. The split images are not deleted here because they
    // were created through splitTextures_.
    ~RendererCore() {
        glDeleteSamplers(1, &sampler_);
        glDeleteTextures(1, &deconvLut_);
        glDeleteTextures(1, &lutDiff_);
    }
    RendererCore(const RendererCore&) = delete;
    RendererCore& operator=(const RendererCore&) = delete;

    void SetXgl(const WrenXglShaderConstants& xgl) {
        TraceScope scope("RendererCore::", "SetXgl");
        xgl_ = xgl;
    }
    // Read by the next DrawQuad; no GL call is made, so no state guard is needed around it.
    void SetStereo(bool stereo) { stereo_ = stereo; }

    void DrawQuad(std::int32_t level) {
        TraceScope scope("RendererCore::", "DrawQuad");
        pipeline_.ClearStages();
        GLuint framebuffer = 0;
        // The framebuffer lives for a single draw and is deleted at the end, so none is kept
        // between calls.
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // Must follow the framebuffer binding, since splitting renders through it. For
        // side-by-side input the size read next is that of the split image, which equals the
        // output size, and not half of the source width.
        const auto [left, right] = EyeImages();
        const TextureSize eye = GetTextureSize(left);
        const TextureSize target = GetTextureSize(init_.renderTarget);
        // The final quad covers just the output area, so any remaining part of the target has to
        // be blackened beforehand. When the check says no, the clear is saved.
        if (TargetNeedsClear(target.width, target.height, outputWidth_, outputHeight_)) {
            glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, init_.renderTarget, 0);
            glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // xgl_ itself stays unfitted, so a target of another size on the next draw gets a fit from
        // the original constants.
        const WrenXglShaderConstants fitted = WithFit(
            xgl_,
            ComputeFit<float>(eye.width, eye.height, target.width, target.height, outputWidth_, outputHeight_),
            kFitWord);
        const Origin origin = CentringOrigin(target.width, target.height, outputWidth_, outputHeight_);
        // DrawCorrected receives neither constants nor mode as arguments. It reads them from
        // dependencies_.xglBlock, so both assignments have to come before the call.
        dependencies_.xglBlock.constants = fitted;
        const ChainSelection chain = SelectChain(level);
        // Both texture lists already exist, so a change of level swaps a pointer and allocates
        // nothing.
        if (chain.corrected)
            passList_->SetXglTextureList(chain.fourChannelList ? fourChannelList_.get() : twoChannelList_.get());
        dependencies_.xglBlock.crosstalkMode = chain.mode;
        // A correcting level is not enough: with stereo off plan A runs, and its mono block of 1
        // shows the left image to both eyes.
        if (stereo_ && chain.corrected) {
            DrawCorrected(left, right, origin);
        } else {
            SetDefaultViewport(origin);
            const Block16 mono{stereo_ ? 0 : 1};
            planA_.Bind(pipeline_, {left, right}, sampler_, init_.renderTarget,
                        {{{&fitted, sizeof fitted}, {&mono, sizeof mono}}});
        }
        // Draws the pass bound by either branch above. With an index buffer bound, the null
        // pointer means offset 0 into it.
        glDrawElements(GL_TRIANGLES, gl_util::QuadIndexBuffer::GetCount(), GL_UNSIGNED_INT, nullptr);
        vertexShader_.Unbind();
        pipeline_.ClearStages();
        // Detached before the framebuffer is deleted, so that the application's texture is no
        // longer attached to anything made here.
        glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
    }

private:
    // Colour and gamma, the blur pyramids, at levels 3 and 4 the dark-region passes, then the
    // corrected final pass (bound, drawn by the caller) into the centred output area.
    void DrawCorrected(GLuint left, GLuint right, Origin origin) {
        const auto width = static_cast<GLsizei>(outputWidth_), height = static_cast<GLsizei>(outputHeight_);
        // The pass list gets the quad, index buffer and pipeline of this class, so its passes draw
        // the same geometry. It must be bound before the first pass is called.
        passList_->Bind(PassListDependencies(dependencies_),
                        {quad_.GetVertexBuffer(), indices_.Name(), quad_.GetVertexArray(), width, height,
                         gl_util::QuadIndexBuffer::GetCount(), &pipeline_});
        const auto [colgammaLeft, colgammaRight] = passList_->DrawStereo_colgamma(left, right);
        const auto blur = passList_->DispatchStereo_BoxBlur(colgammaLeft, colgammaRight);
        // At mode 2 the dark-region passes are skipped and base stays 0, so its slot, location 3 +
        // 10 = 13, receives texture name 0.
        GLuint base = 0;
        if (dependencies_.xglBlock.crosstalkMode != 2) {
            // Two branches meet in DrawBlend: the gray LUT image blurred to g5, and the Laplacian
            // that runs through g3 to diff. The blend then goes through minmax, the minimum picks
            // and their box blur, and is scaled up into base. Each pass consumes an earlier
            // result, so the order is fixed.
            const GLuint lut = passList_->DrawLUT_gray(colgammaLeft, colgammaRight, lutDiff_);
            const GLuint g5 = passList_->Dispatch_DRpre_gaussian5x5(lut);
            const GLuint lap = passList_->Dispatch_DRpre_gray_laplacian(colgammaLeft, colgammaRight);
            const GLuint g3 = passList_->Draw_DRpre_gaussian3x3(lap);
            const GLuint diff = passList_->Draw_DRpre_diff(g3);
            const GLuint blend = passList_->DrawBlend(g5, diff);
            const GLuint minmax = passList_->Draw_DR_gray_minmax(colgammaLeft, colgammaRight, blend);
            base = passList_->Draw_DR_base_up(passList_->Draw_DR_boxblur_min(passList_->DrawAll_DR_pick_min(minmax)));
        }
        // Viewport and vertex shader are set again here because the passes above ran on the pass
        // list's own setup.
        SetDefaultViewport(origin);
        const XglUpload upload{dependencies_.xglBlock};
        // The position in this list decides the sampler location, so inserting or moving a texture
        // shifts all those after it and must be matched in the shader.
        xglProgram_.Bind(pipeline_,
                  {colgammaLeft, colgammaRight, blur[0], blur[1], blur[2], blur[3], blur[4], blur[5], blur[6], blur[7],
                   base, lutDiff_, deconvLut_},
                  sampler_, init_.renderTarget, {{{&upload, sizeof upload}}});
    }

    void CreateRenderResouces(const WrenXglRendererParameters& parameters) {
        TraceScope scope("RendererCore::", "CreateRenderResouces");
        const std::int32_t width = parameters.drawSettings.width, height = parameters.drawSettings.height;
        // Checked before the casts below, where a negative size would turn into a huge unsigned
        // one.
        if (width <= 0 || height <= 0) throw std::runtime_error("The output size must be positive.");
        sampler_ = gl_util::CreateNearestClampSampler();
        outputWidth_ = static_cast<std::uint32_t>(width);
        outputHeight_ = static_cast<std::uint32_t>(height);
        // Separate eye textures are used directly, so the split images are created just for
        // side-by-side input. Both have the output size, which lets EyeImages reuse the normal
        // viewport.
        if (init_.multiPass == 0) {
            splitLeft_ = splitTextures_.Add(gl_util::TextureKind::Rgba8, width, height);
            splitRight_ = splitTextures_.Add(gl_util::TextureKind::Rgba8, width, height);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        // Comes before the texture lists because they take their box-blur and pick-min parameters
        // from it.
        dependencies_ = MakeShaderDependencies(parameters.drawSettings, width, height);
        twoChannelList_ = std::make_unique<lfd_gl::XglTextureList>(
            width, height, dependencies_.passes.boxBlurParameters, dependencies_.passes.pickMinParameters, true);
        fourChannelList_ = std::make_unique<lfd_gl::XglTextureList>(
            width, height, dependencies_.passes.boxBlurParameters, dependencies_.passes.pickMinParameters, false);
        // Given a raw pointer: the lists stay owned by this class. They are declared before
        // passList_, so they are destroyed after it.
        passList_ = std::make_unique<lfd_gl::XglDependentShaderList>(twoChannelList_.get());
        deconvLut_ = lfd_gl::Create_deconv_lut(parameters.drawSettings);
        lutDiff_ = lfd_gl::Create_lut_diff(parameters.drawSettings);
    }

    // A side-by-side image is first split into two output-sized eye images.
    std::pair<GLuint, GLuint> EyeImages() {
        if (init_.multiPass != 0) return {init_.leftTexture, init_.rightTexture};
        // Origin 0, 0, because a split image is filled completely; the centred origin is applied
        // later, for the final pass.
        SetDefaultViewport({});
        // The flag is 1 for the left image and 0 for the right one, so each output must keep its
        // own side value.
        for (auto [side, output] : {std::pair{1, splitLeft_}, std::pair{0, splitRight_}}) {
            const Block16 block{side};
            split_.Bind(pipeline_, {init_.texture}, sampler_, output, {{{&block, sizeof block}}});
            glDrawElements(GL_TRIANGLES, gl_util::QuadIndexBuffer::GetCount(), GL_UNSIGNED_INT, nullptr);
        }
        return {splitLeft_, splitRight_};
    }

    // Sets the viewport and also binds the vertex stage with the quad, so it has to be called
    // before a draw and not just when the area moves.
    void SetDefaultViewport(Origin origin) {
        TraceScope scope("RendererCore::", "SetDefaultViewport");
        glViewport(static_cast<GLint>(origin.x), static_cast<GLint>(origin.y), static_cast<GLsizei>(outputWidth_),
                   static_cast<GLsizei>(outputHeight_));
        vertexShader_.Bind({&pipeline_, indices_.Name(), quad_.GetVertexBuffer(), quad_.GetVertexArray(),
                            {static_cast<std::int32_t>(outputWidth_), static_cast<std::int32_t>(outputHeight_)}});
    }

    OpenglRendererInput init_;
    WrenXglShaderConstants xgl_;
    // Stereo is on from the start here, until DisableStereo is called.
    bool stereo_ = true;
    // Initial values that CreateRenderResouces replaces with the size from the draw settings.
    std::uint32_t outputWidth_ = 1080, outputHeight_ = 2160;
    gl_util::QuadIndexBuffer indices_;
    gl_util::QuadVertexArray quad_;
    gl_util::ScreenVertexShader vertexShader_;
    FragmentProgram<1> split_{kSplitSource};
    FragmentProgram<2> planA_{kPlanASource};
    FragmentProgram<1> xglProgram_{kXglSource};
    gl_util::ProgramPipeline pipeline_;
    gl_util::TextureList splitTextures_;
    GLuint splitLeft_ = 0, splitRight_ = 0;
    GLuint sampler_ = 0;
    ShaderDependencies dependencies_;
    std::unique_ptr<lfd_gl::XglTextureList> twoChannelList_, fourChannelList_;
    std::unique_ptr<lfd_gl::XglDependentShaderList> passList_;
    GLuint deconvLut_ = 0, lutDiff_ = 0;
};

class WrenRendererOpengl final : public xr_compositor_if::WrenRendererOpengl {
public:
    WrenRendererOpengl(const OpenglRendererInput& init, const WrenXglRendererParameters& parameters) {
        TraceScope scope("WrenRendererOpengl::", "RendererOpengl");
        // A named local, so it lives until the constructor ends and covers all GL calls made while
        // the core is built.
        const opengl_graphics_utility::GlStateGuard applicationState;
        core_ = std::make_unique<RendererCore>(init, parameters);
    }
    ~WrenRendererOpengl() override {
        TraceScope scope("WrenRendererOpengl::", "~RendererOpengl");
        const opengl_graphics_utility::GlStateGuard applicationState;
        // Released explicitly while the guard is still alive; as a plain member, core_ would be
        // destroyed after the guard and its GL calls would fall outside it.
        core_.reset();
    }
    // Stores constants without touching OpenGL, so it needs no guard; the values take effect at
    // the next Draw.
    void SetXgl(const WrenXglShaderConstants& xgl) override {
        TraceScope scope("WrenRendererOpengl::", "SetXgl");
        core_->SetXgl(xgl);
    }
    void SetCrosstalkCompensationParams(std::int32_t level) override {
        TraceScope scope("WrenRendererOpengl::", "SetCrosstalkCompensationParams");
        level_ = level;
    }
    void EnableStereo() override { core_->SetStereo(true); }
    void DisableStereo() override { core_->SetStereo(false); }
    void Draw() override {
        TraceScope scope("WrenRendererOpengl::", "Draw");
        const opengl_graphics_utility::GlStateGuard applicationState;
        core_->DrawQuad(level_);
    }

private:
    std::int32_t level_ = 0;
    std::unique_ptr<RendererCore> core_;
};

}  // namespace

// Errors from construction, such as a size that is not positive, reach the caller as exceptions.
std::unique_ptr<xr_compositor_if::WrenRendererOpengl> CreateWrenRendererOpengl(
    const OpenglRendererInput& input, const WrenXglRendererParameters& parameters) {
    return std::make_unique<WrenRendererOpengl>(input, parameters);
}

}  // namespace vaxo::zorq::wren_renderer
