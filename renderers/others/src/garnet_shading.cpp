/*
 * Shades a Garnet panel pixel on the CPU with the same steps as the HLSL program. PixelD3d12
 * unpacks the bound constants, images and sampler, works out the target size and calls
 * ShadeGarnetPixel, which maps the pixel through homography and letter box, samples the eye image
 * and applies the colour constants. RegisterGarnetShaders makes PixelD3d12 available under the
 * Direct3D 12 program's name and has to run before that shader is looked up.
 */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "garnet_constants.hpp"

namespace vaxo::zorq::garnet_renderer {

namespace {

namespace gpu = platform::gpu;
using platform::dxgi::Float4;

constexpr Float4 kBlack{0.0f, 0.0f, 0.0f, 1.0f};

struct Point {
    float x, y;
};

bool ThroughHomography(const Rows& h, Point& p) {
    const float x = h[0][0] * p.x + h[0][1] * p.y + h[0][2];
    const float y = h[1][0] * p.x + h[1][1] * p.y + h[1][2];
    const float w = h[2][0] * p.x + h[2][1] * p.y + h[2][2];
    // A zero w has no finite image point. Returning false leaves p untouched, and the caller
    // paints the pixel black.
    if (w == 0.0f) return false;
    p = {x / w, y / w};
    return true;
}

void ThroughLetterBox(Point& p, float eyeWidth, float eyeHeight, float halfWidth, float halfHeight) {
    // A missing eye image arrives with size 0 and leaves the point as it is; the negated test also
    // catches NaN.
    if (!(eyeWidth > 0.0f && eyeHeight > 0.0f)) return;
    const float eyeAspect = eyeWidth / eyeHeight;
    const float halfAspect = halfWidth / halfHeight;
    // The eye image is wider than the half, so bars go above and below. A 1920x1080 eye in a
    // 1920x2160 half gives s = 0.889 / 1.778 = 0.5: y 0.25 maps to 0 and 0.75 to 1, while 0.1 maps
    // to -0.3, which the caller turns black.
    if (eyeAspect > halfAspect) {
        const float s = halfAspect / eyeAspect;
        p.y = (p.y - (1.0f - s) * 0.5f) / s;
    } else if (eyeAspect < halfAspect) {
        const float s = eyeAspect / halfAspect;
        p.x = (p.x - (1.0f - s) * 0.5f) / s;
    }
}

Float4 SampleOrZero(const gpu::TexelSurface* surface, const gpu::SamplerSettings* sampler, float u, float v) {
    // An unbound image reads as zero in all four channels, and a missing sampler falls back to
    // default settings.
    if (surface == nullptr) return {};
    return gpu::Sample(sampler ? *sampler : gpu::SamplerSettings{}, *surface, u, v);
}

template <class Block>
Block ReadBlock(const gpu::ShaderBindings& bindings, std::size_t slot) {
    // Starts zeroed and copies no more than both sides hold, so a short binding leaves the
    // remaining fields at 0 and a longer one, such as a 256-byte view, is cut off.
    Block block{};
    if (slot < bindings.constants.size())
        std::memcpy(&block, bindings.constants[slot].data(), std::min(sizeof(Block), bindings.constants[slot].size()));
    return block;
}

// The pointer refers into the bindings, so it is valid only as long as they are. A slot that is
// out of range or empty gives null.
const gpu::TexelSurface* Resource(const gpu::ShaderBindings& bindings, std::size_t slot) {
    return slot < bindings.resources.size() && bindings.resources[slot] ? &*bindings.resources[slot] : nullptr;
}

GarnetEyeImages EyeImages(const gpu::ShaderBindings& bindings) {
    const gpu::SamplerSettings* sampler =
        !bindings.samplers.empty() && bindings.samplers[0] ? &*bindings.samplers[0] : nullptr;
    return {Resource(bindings, 0), Resource(bindings, 1), Resource(bindings, 2), sampler};
}

// The pass covers the whole target from its origin, so position over texture coordinate is the
// target size.
Float4 PixelD3d12(const Float4& position, const gpu::Varyings& in, const gpu::ShaderBindings& bindings) {
    // On a 3840-wide target the first pixel has x 0.5 and u 0.5 / 3840, and the quotient gives
    // back 3840. Positions at pixel centres keep u and v above zero.
    const float u = in.values[0].x, v = in.values[0].y;
    return ShadeGarnetPixel(ReadBlock<GarnetColorConstants>(bindings, 0),
                            ReadBlock<GarnetHomographyConstants>(bindings, 1), EyeImages(bindings), u, v,
                            position.x / u, position.y / v);
}

}  // namespace

GarnetHomographyConstants HomographyConstantsFrom(const xr_compositor_if::GarnetDrawParam& frame, FrameFields fields) {
    GarnetHomographyConstants c;
    c.left = frame.leftHomography;
    c.right = frame.rightHomography;
    c.homographyEnabled = frame.homographyEnabled != 0 ? 1 : 0;
    c.letterBoxEnabled = frame.letterBoxEnabled != 0 ? 1 : 0;
    c.separateEyeTextures = fields.separateEyeTextures && frame.twoTextureInput != 0 ? 1 : 0;
    c.blend = fields.blend && frame.blend != 0 ? 1 : 0;
    return c;
}

Float4 ShadeGarnetPixel(const GarnetColorConstants& colour, const GarnetHomographyConstants& frame,
                        const GarnetEyeImages& images, float u, float v, float outputWidth, float outputHeight) {
    const bool leftHalf = u < 0.5f;
    // Stretches the pixel's half to 0..1. For example, u 0.75 lies in the right half and becomes
    // 0.5.
    Point p{leftHalf ? 2.0f * u : 2.0f * u - 1.0f, v};
    if (frame.homographyEnabled != 0 && !ThroughHomography(leftHalf ? frame.left : frame.right, p)) return kBlack;
    const bool separate = frame.separateEyeTextures != 0;
    const gpu::TexelSurface* eye = separate ? (leftHalf ? images.left : images.right) : images.sideBySide;
    // A side-by-side texture holds two eyes, so one eye is half its width: 3840 gives 1920.
    const float eyeWidth = eye ? static_cast<float>(eye->Width()) * (separate ? 1.0f : 0.5f) : 0.0f;
    const float eyeHeight = eye ? static_cast<float>(eye->Height()) : 0.0f;
    if (frame.letterBoxEnabled != 0) ThroughLetterBox(p, eyeWidth, eyeHeight, outputWidth * 0.5f, outputHeight);
    // The upper bound is exclusive: in a side-by-side image, x = 1 of the left eye would already
    // be the first column of the right eye.
    if (p.x < 0.0f || p.x >= 1.0f || p.y < 0.0f || p.y >= 1.0f) return kBlack;
    // In the side-by-side case x is squeezed back into its eye's half: 0.5 in the right eye reads
    // at 0.5 + 0.25 = 0.75.
    const Float4 sampled = separate ? SampleOrZero(eye, images.sampler, p.x, p.y)
                                    : SampleOrZero(eye, images.sampler, (leftHalf ? 0.0f : 0.5f) + 0.5f * p.x, p.y);
    const Float4 shaded = renderer_parts::ApplyColourConstants(colour, sampled);
    // Alpha skips the colour step: it is the sampled value when blend is on, otherwise 1.
    return {shaded.x, shaded.y, shaded.z, frame.blend != 0 ? sampled.w : 1.0f};
}

void RegisterGarnetShaders() {
    // Repeated or simultaneous calls register the shader once; if registration throws, the flag
    // stays unset and a later call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        gpu::ShaderFunction pixel;
        pixel.stage = gpu::ShaderStage::Pixel;
        pixel.pixel = PixelD3d12;
        gpu::RegisterShader(kGarnetPixelShaderD3d12, pixel);
    });
}

}  // namespace vaxo::zorq::garnet_renderer
