// Draw on GL: the bound Direct3D state becomes GL state for one glDrawArrays.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "../d3d_gl/gl_blend.hpp"
#include "gl_backend.hpp"
#include "gl_buffer_storage.hpp"
#include "gl_texture_storage.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {
namespace {

// GL guarantees at least 16 attribute locations. DrawOnGl disables this many before each draw, so
// an input layout must keep its locations below 16 or they would stay enabled for later draws.
constexpr GLuint kMaxVertexAttributes = 16;
constexpr SamplerDesc kDefaultSampler{Filter::MinMagMipLinear};

// Takes the blend setup from render target 0 alone, the one target DrawOnGl attaches.
void SetBlend(const BlendState* state) {
    // Without a state Direct3D writes all channels unblended.
    const RenderTargetBlendDesc rt = state ? state->GetDesc().renderTarget[0] : RenderTargetBlendDesc{};
    // With no state the mask is given as 0x0F, the four channel bits, so the result does not hang
    // on the mask in a default description.
    d3d_gl::SetGlBlend(rt, state ? rt.renderTargetWriteMask : 0x0F);
}

}  // namespace

// Any stage other than pixel or compute falls through to the vertex state.
const DeviceContext::Stage& DeviceContext::StageOf(hlsl::Stage stage) const {
    return stage == hlsl::Stage::Pixel ? pixel_ : stage == hlsl::Stage::Compute ? compute_ : vertex_;
}

// Turns a missing GL context into a warning and a null result, which the caller must check. Only
// std::runtime_error is caught; other exceptions pass through.
std::shared_ptr<GlBackend> DeviceContext::GlOrWarn(const char* what) {
    try {
        return gl_->Get();
    } catch (const std::runtime_error& e) {
        Warn(std::string(what) + ": no GL context for shaders compiled from HLSL; nothing run. " + e.what());
        return nullptr;
    }
}

// Walks what the linked program uses, not what is bound, so each unit it samples is set again and
// nothing is left over from an earlier draw. The caller must already be inside the backend's
// scope.
void DeviceContext::BindGlResources(const GlProgram& program, GlBackend& backend) {
    for (const auto& cb : program.ConstantBuffers()) {
        const Stage& stage = StageOf(cb.stage);
        // A register past the end of the slots or an empty slot yields an empty span, so the
        // upload still runs for that block.
        const bool bound = cb.reg < stage.constants.size() && stage.constants[cb.reg];
        d3d_gl::UploadConstantRegisters(cb, bound ? std::span<const std::byte>(stage.constants[cb.reg]->Bytes())
                                                  : std::span<const std::byte>());
    }
    for (const auto& unit : program.TextureUnits()) {
        const Stage& stage = StageOf(unit.stage);
        ShaderResourceView* view = unit.textureReg < stage.resources.size() ? stage.resources[unit.textureReg].get()
                                                                            : nullptr;
        // ForGl also pushes pending CPU writes into the texture, so the shader samples current
        // texels. The zero texture stands in for an empty slot.
        glBindTextureUnit(unit.unit, view ? view->GetResource()->Storage().ForGl(view->GetDesc().format) : backend.ZeroTexture());
        SamplerState* sampler = unit.samplerReg && *unit.samplerReg < stage.samplers.size()
                                    ? stage.samplers[*unit.samplerReg].get()
                                    : nullptr;
        // An empty slot samples as Direct3D's default state does (linear, clamped), not with the
        // GL texture's own parameters (which repeat, and filter through mip levels it lacks).
        glBindSampler(unit.unit, backend.Sampler(sampler ? sampler->GetDesc() : kDefaultSampler));
    }
}

// Expects both shaders, render target 0, the input layout, the vertex buffer and the viewport to
// be bound: they are dereferenced here without a check.
void DeviceContext::DrawOnGl(std::uint32_t vertexCount, std::uint32_t startVertex) {
    const std::shared_ptr<GlBackend> backend = GlOrWarn("Draw");
    if (!backend) return;
    // Held until the function returns, as each GL call below needs the backend's context.
    const GlBackend::Scope scope(*backend);
    std::string errors;
    const GlProgram* program = backend->Program(vertex_.shader->Glsl(), pixel_.shader->Glsl(), errors);
    if (program == nullptr) {
        Warn("Draw: the shaders do not link on GL; nothing drawn. " + errors);
        return;
    }
    const RenderTargetView& targetView = *renderTargets_[0];
    GlTextureStorage& target = targetView.GetResource()->Storage();
    // A window's back buffer counts its rows from the bottom: draws into it rasterise with GL's
    // own origin and place the viewport from the bottom, so that row 0 still shows at the top.
    const bool intoWindow = target.BindWindowFramebuffer();
    // One framebuffer serves all draws into textures, so its colour attachment is set again each
    // time.
    if (!intoWindow) {
        glNamedFramebufferTexture(backend->Framebuffer(), GL_COLOR_ATTACHMENT0,
                                  target.ForGl(targetView.GetDesc().format), 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backend->Framebuffer());
    }
    // For a window 600 rows high, a box with top 100 and height 200 gets 600 - 100 - 200 = 300 as
    // its lower edge. For a texture the top, 100, is used unchanged.
    const auto rowsFromBottom = [&](float top, float height) {
        return intoWindow ? float(targetView.GetResource()->GetDesc().height) - top - height : top;
    };
    // An sRGB view encodes what the shader writes (and decodes what blending reads).
    if (dxgi::IsSrgb(targetView.GetDesc().format))
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
    glUseProgram(program->Handle());

    BindGlResources(*program, *backend);

    // The vertex array is shared between draws. Locations enabled by the previous layout are
    // switched off first, or GL would go on fetching attributes that this layout does not have.
    const GLuint vao = backend->VertexArray();
    for (GLuint location = 0; location < kMaxVertexAttributes; ++location) glDisableVertexArrayAttrib(vao, location);
    for (const auto& a : inputLayout_->GlAttributes()) {
        glEnableVertexArrayAttrib(vao, a.location);
        glVertexArrayAttribFormat(vao, a.location, GLint(a.attribute.components), GL_FLOAT, GL_FALSE,
                                  a.attribute.offset);
        glVertexArrayAttribBinding(vao, a.location, 0);
    }
    // All attributes read from binding 0, so this one call sets the buffer, start offset and
    // stride for the whole layout.
    glVertexArrayVertexBuffer(vao, 0, vertexBuffer_->Storage().ForGl(), GLintptr(vertexOffset_),
                              GLsizei(vertexStride_));
    glBindVertexArray(vao);

    glViewportIndexedf(0, viewport_->topLeftX, rowsFromBottom(viewport_->topLeftY, viewport_->height),
                       viewport_->width, viewport_->height);
    glDepthRangeIndexed(0, viewport_->minDepth, viewport_->maxDepth);
    if (ScissorEnabled()) {
        const Rect r = scissor_.value_or(Rect{});
        // GL rejects negative scissor sizes, so an inverted rectangle is clamped to an empty one:
        // top 50 and bottom 20 give height 0, and nothing is drawn.
        const int height = std::max(0, r.bottom - r.top);
        glEnablei(GL_SCISSOR_TEST, 0);
        glScissorIndexed(0, r.left, GLint(rowsFromBottom(float(r.top), float(height))), std::max(0, r.right - r.left),
                         height);
    } else {
        glDisablei(GL_SCISSOR_TEST, 0);
    }
    SetBlend(blend_.get());
    // Upper-left is the origin the rest of the drawing counts on, so the switch lasts for this one
    // draw and is undone right after it.
    if (intoWindow) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glDrawArrays(GL_TRIANGLES, GLint(startVertex), GLsizei(vertexCount));
    if (intoWindow) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // The draw made any CPU copy stale; the next CPU access has to read the texture back.
    target.MarkGlWritten();
}

}  // namespace vaxo::platform::d3d11
