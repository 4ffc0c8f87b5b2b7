/*
 * Draws the Garnet panel with OpenGL, running the shared HLSL shading as a fragment program. The
 * outer renderer stores the frame in Bind and, in Draw, hands it to RendererCore under a guard for
 * the application's GL state. The core makes a framebuffer for the draw, binds the vertex and
 * fragment programs to one pipeline object, draws the indexed quad and takes the bindings down
 * again. GL objects are created, used and deleted here, so a current context is needed for
 * construction, drawing and destruction alike.
 */
#include <epoxy/gl.h>

#include <array>
#include <memory>

#include "compositor/gl_state_guard.hpp"
#include "compositor/opengl_graphics_utility.hpp"
#include "garnet_constants.hpp"
#include "garnet_hlsl.hpp"
#include "gl_program_from_hlsl.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "others/garnet_renderers.hpp"
#include "pixel_input_hlsl.hpp"
#include "stored_colour_programs.hpp"

namespace vaxo::zorq::garnet_renderer {

namespace {

namespace gl_util = opengl_graphics_utility;
using chrome_tracing_profiler::TraceScope;
using xr_compositor_if::GarnetDrawParam;
using xr_compositor_if::OpenglOuterTextures;

// Goes both into storing the programs and into creating one from them, so both uses must keep
// sharing this constant.
constexpr std::array<std::uint8_t, 4> kSourceKey{0x47, 0x61, 0x72, 0x6e};

// The shading of the Direct3D 11 program, in the same HLSL; it reads TEXCOORD0 where the OpenGL
// screen vertex program writes it, and its samplers sit at locations 3 to 5.
constexpr int kFirstSamplerLocation = 3;
// Prepared at compile time for either colour form; For(convertsColour) picks one at construction.
// The pieces are listed so that each function comes before its caller, with main last.
constexpr auto kStoredPrograms = renderer_parts::StoreColourPrograms(
    kSourceKey, renderer_parts::kScreenPixelInputHlsl, renderer_parts::kLoadNearestHlsl, kGarnetShadingHlsl,
    kGarnetOpenglMainHlsl);

// Inputs of one Bind. The pipeline and the GL names are borrowed, and the two constant blocks are
// copies that only need to last until they are uploaded.
struct FragmentBindRecord {
    gl_util::ProgramPipeline* pipeline;
    GarnetColorConstants colour;
    GarnetHomographyConstants homography;
    GLuint sideBySide, left, right, target;
    GLuint sampler;
};

// Program with two uniform buffers: binding 0 the colour constants, binding 1 the homography ones.
// The colour constants are fixed for the renderer's life, so it is built in the one colour form
// they need.
class HomographyFragmentProgram {
public:
    explicit HomographyFragmentProgram(bool convertsColour) {
        glGenBuffers(1, &colourBuffer_);
        glGenBuffers(1, &homographyBuffer_);
        // A constructor that throws never gets its destructor run, so the two buffers must be
        // deleted here or they would leak when the program can't be built.
        try {
            program_ = renderer_parts::CreateFragmentProgramFromHlsl(kStoredPrograms.For(convertsColour), kSourceKey,
                                                                     kFirstSamplerLocation);
        } catch (...) {
            glDeleteBuffers(1, &homographyBuffer_);
            glDeleteBuffers(1, &colourBuffer_);
            throw;
        }
    }
    ~HomographyFragmentProgram() {
        glDeleteProgram(program_);
        glDeleteBuffers(1, &homographyBuffer_);
        glDeleteBuffers(1, &colourBuffer_);
    }
    // The destructor deletes the GL names, so a copy would delete them a second time.
    HomographyFragmentProgram(const HomographyFragmentProgram&) = delete;
    HomographyFragmentProgram& operator=(const HomographyFragmentProgram&) = delete;

    // Expects the caller to have bound a framebuffer object first: the target is attached to
    // whatever is bound to GL_FRAMEBUFFER, and the default framebuffer takes no attachments.
    void Bind(const FragmentBindRecord& in) {
        in.pipeline->UseFragmentProgram(program_);
        glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, in.target, 0);
        // The last number in each entry is the sampler location: kFirstSamplerLocation plus the
        // HLSL register, so t0, t1 and t2 become 3, 4 and 5. Changing the constant means changing
        // these too.
        gl_util::BindTextureUnits(program_, {{in.sideBySide, in.sampler, 3}, {in.left, in.sampler, 4},
                                             {in.right, in.sampler, 5}});
        Upload(colourBuffer_, 0, &in.colour, sizeof in.colour);
        Upload(homographyBuffer_, 1, &in.homography, sizeof in.homography);
    }

private:
    static void Upload(GLuint buffer, GLuint binding, const void* data, GLsizeiptr bytes) {
        glBindBuffer(GL_UNIFORM_BUFFER, buffer);
        // Specifying the whole store again lets the driver give the buffer fresh memory while an
        // earlier draw still reads the old contents.
        glBufferData(GL_UNIFORM_BUFFER, bytes, data, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        // Attaches the buffer to the indexed binding the program reads. The call also sets the
        // general GL_UNIFORM_BUFFER binding, so the buffer is still bound there on return.
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
    }

    GLuint program_ = 0;
    GLuint colourBuffer_ = 0;
    GLuint homographyBuffer_ = 0;
};

// Owns the GL objects and issues the draw. Most are created by the member initialisers, before the
// constructor body runs, so the context must be current by then.
class RendererCore {
public:
    RendererCore(const OpenglOuterTextures& init, const ConstantBufferParam& setup)
        : init_(init), setup_(setup), fragmentProgram_(setup.colorManagement != 0) {
        TraceScope scope("RendererCore::", "RendererCore");
        CreateRenderResouces();
        TraceScope bind("RendererCore::", "Bind");
    }
    // Only the sampler is a bare GL name here; the other objects are members that clean up after
    // this body.
    ~RendererCore() { glDeleteSamplers(1, &sampler_); }
    RendererCore(const RendererCore&) = delete;
    RendererCore& operator=(const RendererCore&) = delete;

    void DrawQuad(const GarnetDrawParam& frame) {
        TraceScope scope("RendererCore::", "DrawQuad");
        pipeline_.ClearStages();
        // Framebuffer objects aren't shared between contexts, so one made for this draw belongs to
        // the context that is current now.
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        vertexShader_.Bind({&pipeline_, indices_.Name(), quad_.GetVertexBuffer(), quad_.GetVertexArray(),
                            {width_, height_}});
        // Separate eye textures are passed on but blend is not, so the shader's output alpha is 1
        // whatever the frame's blend says. The vertex program must be bound as well before the
        // draw call.
        fragmentProgram_.Bind({&pipeline_, renderer_parts::ColourConstantsFrom(setup_),
                               HomographyConstantsFrom(frame, {true, false}), init_.texture, init_.leftTexture,
                               init_.rightTexture, init_.renderTarget, sampler_});
        SetDefaultViewport();
        // The null pointer is a byte offset of 0 into the bound index buffer, so the vertex array
        // and its indices must be bound at this point.
        glDrawElements(GL_TRIANGLES, gl_util::QuadIndexBuffer::GetCount(), GL_UNSIGNED_INT, nullptr);
        vertexShader_.Unbind();
        pipeline_.ClearStages();
        // Detaches the application's texture before the temporary framebuffer is unbound and
        // deleted.
        glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
    }

private:
    void CreateRenderResouces() {
        TraceScope scope("RendererCore::", "CreateRenderResouces");
        if (firstUse_) {
            sampler_ = gl_util::CreateNearestClampSampler();
            firstUse_ = false;
        }
        // These replace the member defaults, so the viewport and the size given to the vertex
        // program both come from the setup.
        width_ = setup_.width;
        height_ = setup_.height;
    }
    void SetDefaultViewport() {
        TraceScope scope("RendererCore::", "SetDefaultViewport");
        glViewport(0, 0, width_, height_);
    }

    std::int32_t width_ = 3840;
    std::int32_t height_ = 2160;
    OpenglOuterTextures init_;
    ConstantBufferParam setup_;
    gl_util::QuadIndexBuffer indices_;
    gl_util::QuadVertexArray quad_;
    gl_util::ScreenVertexShader vertexShader_;
    HomographyFragmentProgram fragmentProgram_;
    gl_util::ProgramPipeline pipeline_;
    GLuint sampler_ = 0;
    bool firstUse_ = true;
};

class GarnetRendererOpengl final : public xr_compositor_if::GarnetRendererOpengl {
public:
    // libepoxy resolves the entry points on first use, so there is no loader to initialise.
    GarnetRendererOpengl(const OpenglOuterTextures& init, const ConstantBufferParam& setup) {
        TraceScope scope("GarnetRendererOpengl::", "GarnetRendererOpengl");
        // Covers the creation of the core too, since making GL objects changes bindings the
        // application may rely on.
        const opengl_graphics_utility::GlStateGuard applicationState;
        core_ = std::make_unique<RendererCore>(init, setup);
    }
    ~GarnetRendererOpengl() override {
        TraceScope scope("GarnetRendererOpengl::", "~GarnetRendererOpengl");
        const opengl_graphics_utility::GlStateGuard applicationState;
        // Must happen inside the body: left to member destruction, the core would delete its GL
        // objects after the guard had already ended.
        core_.reset();
    }
    void Bind(const GarnetDrawParam& frame) override {
        TraceScope scope("GarnetRendererOpengl::", "Bind");
        // Makes no GL call, so no state guard is needed here.
        frame_ = frame;
    }
    void Draw() override {
        TraceScope scope("GarnetRendererOpengl::", "Draw");
        const opengl_graphics_utility::GlStateGuard applicationState;
        core_->DrawQuad(frame_);
    }

private:
    GarnetDrawParam frame_{};
    std::unique_ptr<RendererCore> core_;
};

}  // namespace

std::unique_ptr<xr_compositor_if::GarnetRendererOpengl> CreateGarnetRendererOpengl(
    const OpenglOuterTextures& textures, const ConstantBufferParam& setup) {
    return std::make_unique<GarnetRendererOpengl>(textures, setup);
}

}  // namespace vaxo::zorq::garnet_renderer
