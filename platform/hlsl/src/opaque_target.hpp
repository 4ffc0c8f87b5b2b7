#pragma once
// Whether a pixel shader's render target 0 always receives an alpha of exactly 1. Blending by
// source alpha then reduces to a plain write, which the GL layers use to skip reading the target
// back for blending (costly on a software rasteriser). Only the forms glslang emits once it has
// inlined the entry point are recognised; anything else reads as "not known to be opaque".
#include <spirv_cross_c.h>

#include <span>

namespace vaxo::platform::hlsl {

bool WritesOpaqueTarget(std::span<const SpvId> words);

}  // namespace vaxo::platform::hlsl
