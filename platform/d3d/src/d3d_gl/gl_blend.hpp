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

// The blend of a target whose pixel shader always writes an alpha of exactly 1: factors of the
// source alpha become One or Zero, and a blend that then keeps the source unchanged is switched
// off, so that GL need not read the target (costly on a software rasteriser).
template <class RenderTargetBlendDesc>
RenderTargetBlendDesc ForOpaqueSource(RenderTargetBlendDesc rt) {
    using Blend = decltype(rt.srcBlend);
    const auto fixed = [](Blend b) {
        return b == Blend::SrcAlpha ? Blend::One : b == Blend::InvSrcAlpha ? Blend::Zero : b;
    };
    if (fixed(rt.srcBlend) == Blend::One && fixed(rt.destBlend) == Blend::Zero &&
        fixed(rt.srcBlendAlpha) == Blend::One && fixed(rt.destBlendAlpha) == Blend::Zero)
        rt.blendEnable = false;
    return rt;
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
