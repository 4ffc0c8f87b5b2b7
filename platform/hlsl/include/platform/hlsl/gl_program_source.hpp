#pragma once
// GLSL 4.50 for a separable GL program written in HLSL, so that a pass is written once for the
// Direct3D layers and the OpenGL renderers. Unlike the Direct3D layer's translation, constant
// buffers stay std140 uniform blocks (the HLSL keeps them expressible: float4 members and arrays
// only), at binding `firstBlockBinding` + b-register, and each (texture, sampler) pair is one
// sampler uniform at location `firstSamplerLocation` + t-register. Storage images stay at their
// u-register as write-only images in the bound texture's format. Stage inputs keep the locations
// the HLSL gives them ([[vk::location(n)]]).
#include <string>
#include <string_view>

namespace vaxo::platform::hlsl {

struct GlProgramSource {
    std::string glsl;    // empty on failure
    std::string errors;  // the compiler's or the translator's text on failure
};

struct GlProgramLayout {
    int firstSamplerLocation = 0;
    // Shifts the blocks past bindings that another stage of the program's pipeline uses.
    int firstBlockBinding = 0;
    friend auto operator<=>(const GlProgramLayout&, const GlProgramLayout&) = default;
};

// `target` is "vs_5_0", "ps_5_0" or "cs_5_0"; entry point "main". Translated once per process
// for each (source, target, layout); never throws on bad source.
GlProgramSource TranslateForGlProgram(std::string_view source, std::string_view target, const GlProgramLayout& layout);
GlProgramSource TranslateForGlProgram(std::string_view source, std::string_view target, int firstSamplerLocation);

}  // namespace vaxo::platform::hlsl
