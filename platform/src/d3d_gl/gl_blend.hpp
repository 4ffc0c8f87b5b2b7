#pragma once
// A render target's blend description as GL blend state, for both Direct3D layers: their blend
// descriptions name the same fields and factors.
#include <epoxy/gl.h>

#include <cstdint>

namespace vaxo::platform::d3d_gl {

template <class Blend>
GLenum GlBlendFactor(Blend b) {
    switch (b) {
        case Blend::Zero: return GL_ZERO;
        case Blend::One: return GL_ONE;
        case Blend::SrcAlpha: return GL_SRC_ALPHA;
        case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    }
    return GL_ZERO;
}

// Blending and the channel write mask of colour attachment 0.
template <class RenderTargetBlendDesc>
void SetGlBlend(const RenderTargetBlendDesc& rt, std::uint8_t writeMask) {
    if (rt.blendEnable) {
        glEnablei(GL_BLEND, 0);
        glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparatei(0, GlBlendFactor(rt.srcBlend), GlBlendFactor(rt.destBlend),
                             GlBlendFactor(rt.srcBlendAlpha), GlBlendFactor(rt.destBlendAlpha));
    } else {
        glDisablei(GL_BLEND, 0);
    }
    glColorMaski(0, (writeMask & 1) != 0, (writeMask & 2) != 0, (writeMask & 4) != 0, (writeMask & 8) != 0);
}

}  // namespace vaxo::platform::d3d_gl
