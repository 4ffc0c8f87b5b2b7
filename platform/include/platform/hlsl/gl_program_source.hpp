#pragma once
// GLSL 4.50 for a separable GL program written in HLSL, so that a pass is written once for the
// Direct3D layers and the OpenGL renderers. Unlike the Direct3D layer's translation, constant
// buffers stay std140 uniform blocks at binding = b-register (the HLSL keeps them expressible:
// float4 members and arrays only), and each (texture, sampler) pair is one sampler uniform at
// location `firstSamplerLocation` + t-register. Stage inputs keep the locations the HLSL gives
// them ([[vk::location(n)]]).
#include <string>
#include <string_view>

namespace vaxo::platform::hlsl {

struct GlProgramSource {
    std::string glsl;    // empty on failure
    std::string errors;  // the compiler's or the translator's text on failure
};

// `target` is "vs_5_0" or "ps_5_0"; entry point "main". Translated once per process for each
// (source, target, location); never throws on bad source.
GlProgramSource TranslateForGlProgram(std::string_view source, std::string_view target, int firstSamplerLocation);

}  // namespace vaxo::platform::hlsl
