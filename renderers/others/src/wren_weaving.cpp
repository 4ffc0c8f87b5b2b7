#include "wren_weaving.hpp"

#include <cmath>

namespace vaxo::zorq::wren_renderer {

namespace gpu = platform::gpu;
using platform::dxgi::Float4;

Origin CentringOrigin(std::uint32_t targetWidth, std::uint32_t targetHeight, std::uint32_t outputWidth,
                      std::uint32_t outputHeight) {
    Origin origin;
    if (targetWidth > outputWidth) origin.x = (targetWidth - outputWidth) >> 1;
    if (targetHeight > outputHeight) origin.y = (targetHeight - outputHeight) >> 1;
    return origin;
}

WrenXglShaderConstants WithFit(const WrenXglShaderConstants& block, const Fit& fit, std::size_t fitWord) {
    WrenXglShaderConstants fitted = block;
    fitted.SetFloat(fitWord + 0, fit.hScale);
    fitted.SetFloat(fitWord + 1, fit.vScale);
    fitted.SetFloat(fitWord + 2, fit.hOffset);
    fitted.SetFloat(fitWord + 3, fit.vOffset);
    return fitted;
}

namespace {

constexpr Float4 kBlack{0.0f, 0.0f, 0.0f, 1.0f};

Float4 SampleOrZero(const gpu::TexelSurface* surface, float u, float v) {
    return surface ? gpu::Sample(gpu::SamplerSettings{}, *surface, u, v) : Float4{};
}

Float4 SampleEye(const PlanAInput& in, bool left, float u, float v) {
    if (in.sideBySide) return SampleOrZero(in.left, (left ? 0.0f : 0.5f) + 0.5f * u, v);
    return SampleOrZero(left ? in.left : in.right, u, v);
}

}  // namespace

Float4 WeavePlanAPixel(const PlanAInput& in, float u, float v) {
    const WrenXglShaderConstants& w = *in.block;
    const float eu = (u - w.GetFloat(in.fitWord + 2)) / w.GetFloat(in.fitWord + 0);
    const float ev = (v - w.GetFloat(in.fitWord + 3)) / w.GetFloat(in.fitWord + 1);
    if (eu < 0.0f || eu >= 1.0f || ev < 0.0f || ev >= 1.0f) return kBlack;
    const Float4 l = SampleEye(in, true, eu, ev);
    const Float4 r = in.mono ? l : SampleEye(in, false, eu, ev);
    const float columns = w.GetFloat(15), rows = w.GetFloat(14);
    const float subpixelPitch = w.GetFloat(12), pixelPitch = w.GetFloat(13);
    const float row = std::floor(v * rows);
    const float firstSubpixel = std::floor(u * columns / 3.0f) * 3.0f;
    const float y = (row + 0.5f) * pixelPitch - 0.5f * rows * pixelPitch;
    const float yn = (row + 0.5f) / rows - 0.5f;
    const std::array<float, 3> leftChannels{l.x, l.y, l.z}, rightChannels{r.x, r.y, r.z};
    std::array<float, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const float k = firstSubpixel + static_cast<float>(c);
        const float x = (k + 0.5f) * subpixelPitch - 0.5f * columns * subpixelPitch;
        const float xn = (k + 0.5f) / columns - 0.5f;
        const float shift = w.GetFloat(7) / w.GetFloat(10) * (x - w.GetFloat(0)) / w.GetFloat(2);
        const float t = (x + w.GetFloat(9) * y + shift) / (w.GetFloat(8) * (1.0f + w.GetFloat(64))) + w.GetFloat(5) +
                        w.GetFloat(60) + w.GetFloat(68) * yn + w.GetFloat(72) * xn;
        out[c] = t - std::floor(t) < 0.5f ? leftChannels[c] : rightChannels[c];
    }
    return {out[0], out[1], out[2], 1.0f};
}

}  // namespace vaxo::zorq::wren_renderer
