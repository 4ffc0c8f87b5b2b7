// Replays checked draws and dispatches of pipeline states compiled from HLSL on the device's GL
// context: the resolved registers become GL bindings, the pipeline's fixed state GL state.
#include <algorithm>
#include <cstring>

#include "../d3d_gl/gl_blend.hpp"
#include "execution_state.hpp"
#include "gl_backend.hpp"
#include "gl_texture.hpp"

namespace vaxo::platform::d3d12 {
namespace {

// SetVertexInputs turns off locations 0 to 15 before each draw, so pipeline inputs must sit below
// this bound. An attribute enabled at 16 or above would stay enabled for later draws.
constexpr GLuint kMaxVertexAttributes = 16;

// Gives null both for a register past the end of the table and for an empty slot, so callers have
// one test for "nothing bound". The pointer goes into the vector and holds only while the vector
// is not resized.
template <class T>
const T* At(const std::vector<std::optional<T>>& slots, std::uint32_t reg) {
    return reg < slots.size() && slots[reg] ? &*slots[reg] : nullptr;
}

// Anything that is not the vertex stage resolves to the second set. DispatchOnGl passes its one
// set twice, so a compute program finds its bindings either way.
const StageBindings& StageOf(hlsl::Stage stage, const StageBindings& vertex, const StageBindings& pixel) {
    return stage == hlsl::Stage::Vertex ? vertex : pixel;
}

// Constant buffers go up as the vec4 arrays the translated programs declare; the bytes keep
// HLSL's packing, and registers past the bound view read 0.
void BindConstants(const GlProgram& program, const StageBindings& vertex, const StageBindings& pixel) {
    // The loop runs over what the program declares, not over what is bound. A declared register
    // without a view is still uploaded, with an empty span, so it cannot keep values from an
    // earlier draw.
    for (const auto& cb : program.ConstantBuffers()) {
        const BoundConstants* bound = At(StageOf(cb.stage, vertex, pixel).constants, cb.reg);
        d3d_gl::UploadConstantRegisters(
            cb, bound ? std::span<const std::byte>(bound->buffer->CpuBytes().data() + bound->offset, bound->size)
                      : std::span<const std::byte>());
    }
}

// Must run with the backend's context current, since GlTextureForGl may create a texture or upload
// newer CPU bytes. Units with nothing bound are set to 0, because bindings persist in the shared
// context and would otherwise show an earlier draw's texture.
void BindTextures(GlBackend& backend, const GlProgram& program, const StageBindings& vertex,
                  const StageBindings& pixel) {
    for (const auto& unit : program.TextureUnits()) {
        const StageBindings& stage = StageOf(unit.stage, vertex, pixel);
        const BoundView* view = At(stage.resources, unit.textureReg);
        glBindTextureUnit(unit.unit, view ? view->resource->GlTextureForGl(view->format) : 0);
        // A texture read without a sampler register gets sampler object 0, which makes GL use the
        // texture's own parameters.
        const StaticSamplerDesc* sampler = unit.samplerReg ? At(stage.samplers, *unit.samplerReg) : nullptr;
        glBindSampler(unit.unit, sampler ? backend.Sampler(*sampler) : 0);
    }
}

void SetVertexInputs(GlBackend& backend, const GlPipeline& pipeline, const CheckedDraw& draw,
                     const VertexBufferView& view) {
    const auto& bytes = draw.vertexBuffer->CpuBytes();
    // Respecifying the whole store for each draw lets one buffer serve them all: GL keeps the old
    // contents for draws already issued. The view's first byte lands at offset 0, so the attribute
    // offsets below need no correction for vertexOffset.
    glNamedBufferData(backend.StreamBuffer(), GLsizeiptr(view.sizeInBytes), bytes.data() + draw.vertexOffset,
                      GL_STREAM_DRAW);
    const GLuint vao = backend.VertexArray();
    // The vertex array is shared by all pipelines of the backend, so attributes left on by an
    // earlier draw are cleared before this pipeline's own are enabled.
    for (GLuint location = 0; location < kMaxVertexAttributes; ++location) glDisableVertexArrayAttrib(vao, location);
    for (const auto& input : pipeline.inputs) {
        glEnableVertexArrayAttrib(vao, input.location);
        glVertexArrayAttribFormat(vao, input.location, GLint(input.attribute.components), GL_FLOAT, GL_FALSE,
                                  input.attribute.offset);
        // All inputs read from binding point 0, the one vertex buffer a draw has. The stride is
        // given once for that binding, after the loop.
        glVertexArrayAttribBinding(vao, input.location, 0);
    }
    glVertexArrayVertexBuffer(vao, 0, backend.StreamBuffer(), 0, GLsizei(view.strideInBytes));
    glBindVertexArray(vao);
}

// GL reads vertices unchecked, so a draw that would read past the view is refused here.
bool VerticesFit(const GlPipeline& pipeline, const CheckedDraw& draw, const VertexBufferView& view) {
    // Without inputs the vertex shader fetches nothing from the buffer, so any count fits. The
    // zero test also keeps the subtraction below from wrapping.
    if (draw.vertexCount == 0 || pipeline.inputs.empty()) return true;
    // The bytes one vertex really reads: the furthest end of any attribute. Three floats at offset
    // 0 and two at offset 12 give max(12, 20) = 20.
    std::uint64_t vertexBytes = 0;
    for (const auto& input : pipeline.inputs)
        vertexBytes = std::max<std::uint64_t>(vertexBytes, input.attribute.offset + input.attribute.components * 4ull);
    // The last vertex needs only its attributes, not a full stride. With stride 32, 3 vertices
    // from 0 and 20 attribute bytes, 2 * 32 + 20 = 84 bytes are enough, not 96. The 64-bit sum
    // keeps a large startVertex from wrapping into range.
    const std::uint64_t last = std::uint64_t(draw.startVertex) + draw.vertexCount - 1;
    return last * view.strideInBytes + vertexBytes <= view.sizeInBytes;
}

}  // namespace

// The state must already hold a pipeline, a vertex-buffer view and a viewport, as they are
// dereferenced untested. The vertex check comes first because it needs no context. Everything
// after the scope opens relies on the context being current.
void DrawOnGl(ExecutionState& s, const CheckedDraw& draw) {
    const GlPipeline& pipeline = s.pipeline->gl;
    if (!VerticesFit(pipeline, draw, *s.vertexBuffer))
        return s.Error("Draw: the vertices run past the end of the vertex-buffer view; nothing drawn.");
    GlBackend& backend = *pipeline.backend;
    const GlBackend::Scope scope(backend);
    // This also uploads newer CPU bytes of the target, so the draw blends over the resource's
    // present contents.
    const GLuint target = draw.target->GlTextureForGl(draw.targetFormat);
    if (target == 0) return s.Error("Draw: the render target's format cannot be drawn on GL; nothing drawn.");
    glNamedFramebufferTexture(backend.Framebuffer(), GL_COLOR_ATTACHMENT0, target, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backend.Framebuffer());
    // An sRGB view encodes what the pixel shader writes; any other view stores it as it stands.
    if (dxgi::IsSrgb(draw.targetFormat)) glEnable(GL_FRAMEBUFFER_SRGB);
    else glDisable(GL_FRAMEBUFFER_SRGB);
    glUseProgram(pipeline.program->Handle());
    BindConstants(*pipeline.program, draw.vertex, draw.pixel);
    BindTextures(backend, *pipeline.program, draw.vertex, draw.pixel);
    SetVertexInputs(backend, pipeline, draw, *s.vertexBuffer);
    const Viewport& v = *s.viewport;
    glViewportIndexedf(0, v.topLeftX, v.topLeftY, v.width, v.height);
    glDepthRangeIndexed(0, v.minDepth, v.maxDepth);
    // The scissor test persists in the context, so both branches set it. With no rectangle given,
    // the draw is not cut by one left from an earlier draw.
    if (s.scissor) {
        const Rect& r = *s.scissor;
        glEnablei(GL_SCISSOR_TEST, 0);
        // Right and bottom are exclusive edges, so left 10 and right 50 give a width of 40. GL
        // rejects negative sizes, so an inverted rectangle is clamped to an empty one, which draws
        // nothing.
        glScissorIndexed(0, r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    } else {
        glDisablei(GL_SCISSOR_TEST, 0);
    }
    d3d_gl::SetGlBlend(pipeline.blend, pipeline.blend.renderTargetWriteMask);
    glDrawArraysInstanced(GL_TRIANGLES, GLint(draw.startVertex), GLsizei(draw.vertexCount),
                          GLsizei(draw.instanceCount));
    // Without this mark the next CPU access would take the old bytes as current and lose the draw.
    draw.target->MarkGlNewer();
}

void DispatchOnGl(ExecutionState& s, const StageBindings& bindings, std::uint32_t x, std::uint32_t y,
                  std::uint32_t z) {
    const GlPipeline& pipeline = s.pipeline->gl;
    GlBackend& backend = *pipeline.backend;
    const GlBackend::Scope scope(backend);
    glUseProgram(pipeline.program->Handle());
    BindConstants(*pipeline.program, bindings, bindings);
    BindTextures(backend, *pipeline.program, bindings, bindings);
    // Resources are collected here and marked only after the dispatch, so an early return for a
    // bad format leaves none of them flagged as written.
    std::vector<Resource*> written;
    for (const auto& image : pipeline.program->Images()) {
        const BoundView* view = At(bindings.unorderedAccess, image.reg);
        const GLuint texture = view ? view->resource->GlTextureForGl(view->format) : 0;
        if (view != nullptr && texture == 0)
            return s.Error("Dispatch: an unordered-access texture's format has no GL form; nothing run.");
        // An empty register still gets a valid image format, because GL demands one even when
        // texture 0 unbinds the unit.
        const GLenum format = view ? GlFormatOf(view->format)->internalFormat : GL_RGBA8;
        glBindImageTexture(image.reg, texture, 0, GL_FALSE, 0, GL_READ_WRITE, format);
        if (view != nullptr) written.push_back(view->resource);
    }
    glDispatchCompute(x, y, z);
    // The interface has no unordered-access barrier, so each dispatch's stores are made visible
    // to whatever runs next.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    // A resource bound to two registers appears twice here, which does no harm since marking only
    // sets a flag.
    for (Resource* r : written) r->MarkGlNewer();
}

}  // namespace vaxo::platform::d3d12
