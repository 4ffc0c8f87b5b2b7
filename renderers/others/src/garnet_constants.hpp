#pragma once
// The constant blocks of the Garnet programs and the one way every Garnet program shades a
// panel pixel: the panel's left half shows the left eye and the right half the right eye; each
// half's position goes through that eye's homography (when enabled) and the letter box (when
// enabled, the eye image keeps its own aspect ratio inside the half, centred between black
// bars); what falls outside the eye image is opaque black.
#include <array>
#include <cstddef>
#include <cstdint>

#include "colour_constants.hpp"
#include "compositor/parameter_records.hpp"
#include "platform/d3d11/software_pipeline.hpp"

namespace vaxo::zorq::garnet_renderer {

using GarnetColorConstants = renderer_parts::ColourConstants;
using Rows = std::array<std::array<float, 4>, 3>;

struct GarnetHomographyConstants {
    Rows left{};
    Rows right{};
    std::int32_t homographyEnabled = 0;
    std::int32_t letterBoxEnabled = 0;
    std::int32_t separateEyeTextures = 0;
    std::int32_t blend = 0;
};
static_assert(sizeof(GarnetHomographyConstants) == 112);
static_assert(offsetof(GarnetHomographyConstants, right) == 48);
static_assert(offsetof(GarnetHomographyConstants, homographyEnabled) == 96);
static_assert(offsetof(GarnetHomographyConstants, blend) == 108);

// Which frame fields a graphics API passes on; the others stay 0.
struct FrameFields {
    bool separateEyeTextures;
    bool blend;
};
GarnetHomographyConstants HomographyConstantsFrom(const xr_compositor_if::GarnetDrawParam& frame, FrameFields fields);

// The Direct3D 11 vertex program's block: viewport size and whether the images come from an
// OpenGL application (stored bottom row first, so the program reads them upside down).
struct GarnetScreenConstants {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t isOpenglSource = 0;
    std::int32_t zero = 0;
};
static_assert(sizeof(GarnetScreenConstants) == 16);

// The eye images as the program sees them; a null surface reads as zero.
struct GarnetEyeImages {
    const platform::gpu::TexelSurface* sideBySide;
    const platform::gpu::TexelSurface* left;
    const platform::gpu::TexelSurface* right;
    const platform::gpu::SamplerSettings* sampler;
};

// (u, v): the pixel's place in the panel, 0..1 from the top-left; outputWidth x outputHeight:
// the panel size in pixels.
platform::dxgi::Float4 ShadeGarnetPixel(const GarnetColorConstants& colour, const GarnetHomographyConstants& frame,
                                        const GarnetEyeImages& images, float u, float v, float outputWidth,
                                        float outputHeight);

// The same shading for the OpenGL fragment program: expects the colour block of
// kColourConstantsGlsl, defines the homography block (binding 1) and ShadeGarnetPixel.
inline constexpr char kGarnetShadingGlsl[] = R"(
layout(std140, binding = 1) uniform HomographyConstants {
    vec4 leftHomography[3];
    vec4 rightHomography[3];
    int homographyEnabled;
    int letterBoxEnabled;
    int separateEyeTextures;
    int blendFlag;
};
const vec4 kBlack = vec4(0.0, 0.0, 0.0, 1.0);
vec2 ThroughHomography(vec4 h[3], vec2 p, out bool valid) {
    vec3 q = vec3(dot(h[0].xyz, vec3(p, 1.0)), dot(h[1].xyz, vec3(p, 1.0)), dot(h[2].xyz, vec3(p, 1.0)));
    valid = q.z != 0.0;
    return valid ? q.xy / q.z : vec2(0.0);
}
vec2 ThroughLetterBox(vec2 p, vec2 eyeSize, vec2 halfSize) {
    if (eyeSize.x <= 0.0 || eyeSize.y <= 0.0) return p;
    float eyeAspect = eyeSize.x / eyeSize.y;
    float halfAspect = halfSize.x / halfSize.y;
    if (eyeAspect > halfAspect) {
        float s = halfAspect / eyeAspect;
        p.y = (p.y - (1.0 - s) * 0.5) / s;
    } else if (eyeAspect < halfAspect) {
        float s = eyeAspect / halfAspect;
        p.x = (p.x - (1.0 - s) * 0.5) / s;
    }
    return p;
}
vec4 ShadeGarnetPixel(sampler2D sideBySide, sampler2D leftEye, sampler2D rightEye, vec2 uv, vec2 outputSize) {
    bool leftHalf = uv.x < 0.5;
    vec2 p = vec2(leftHalf ? 2.0 * uv.x : 2.0 * uv.x - 1.0, uv.y);
    if (homographyEnabled != 0) {
        bool valid;
        p = ThroughHomography(leftHalf ? leftHomography : rightHomography, p, valid);
        if (!valid) return kBlack;
    }
    vec2 eyeSize = separateEyeTextures != 0 ? vec2(leftHalf ? textureSize(leftEye, 0) : textureSize(rightEye, 0))
                                            : vec2(textureSize(sideBySide, 0)) * vec2(0.5, 1.0);
    if (letterBoxEnabled != 0) p = ThroughLetterBox(p, eyeSize, outputSize * vec2(0.5, 1.0));
    if (p.x < 0.0 || p.x >= 1.0 || p.y < 0.0 || p.y >= 1.0) return kBlack;
    vec4 c = separateEyeTextures != 0 ? (leftHalf ? texture(leftEye, p) : texture(rightEye, p))
                                      : texture(sideBySide, vec2((leftHalf ? 0.0 : 0.5) + 0.5 * p.x, p.y));
    vec4 shaded = ApplyColourConstants(c);
    return vec4(shaded.rgb, blendFlag != 0 ? c.a : 1.0);
}
)";

// Tokens of the software Direct3D programs.
inline constexpr char kGarnetScreenVertexShaderD3d11[] = "orvane.garnet_screen_vs_d3d11";
inline constexpr char kGarnetPixelShaderD3d11[] = "orvane.garnet_homography_ps_d3d11";
inline constexpr char kGarnetPixelShaderD3d12[] = "orvane.garnet_homography_ps_d3d12";
// Safe to call from any thread, any number of times.
void RegisterGarnetShaders();

}  // namespace vaxo::zorq::garnet_renderer
