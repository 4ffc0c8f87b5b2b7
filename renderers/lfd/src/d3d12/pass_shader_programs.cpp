// The programs of the Direct3D 12 light-field passes. Every pass runs the Direct3D 11 program of
// the same pass, so that the panel shows the same picture on either API, with two differences:
// every Direct3D 12 pixel pass blends over its target by source alpha, so its output is made
// opaque (the values then land unchanged); and plan A (its stereo constant is one byte, and word
// 26 of the XGL constants says that both inputs are one side-by-side image) and the screen vertex
// stage (its constants carry the caller flag and the separate-textures flag) are programs of
// their own.
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "d3d11/pass_programs.hpp"
#include "lfd/d3d12_pass_shaders.hpp"
#include "lfd/xgl_weave.hpp"
#include "platform/d3d11/software_pipeline.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {

namespace {

namespace gpu = platform::gpu;
using gpu::Float4;
using gpu::ShaderBindings;
using xr_compositor_if::XglShaderConstants;

template <class Block>
Block ReadBlock(const ShaderBindings& b, std::size_t reg) {
    Block block{};
    if (reg < b.constants.size() && b.constants[reg].size() >= sizeof(Block))
        std::memcpy(&block, b.constants[reg].data(), sizeof(Block));
    return block;
}

Float4 Sample(const ShaderBindings& b, std::size_t t, float u, float v) {
    if (t >= b.resources.size() || !b.resources[t]) return {};
    const gpu::SamplerSettings sampler = !b.samplers.empty() && b.samplers[0] ? *b.samplers[0] : gpu::SamplerSettings{};
    return gpu::Sample(sampler, *b.resources[t], u, v);
}

float Channel(const Float4& c, int i) { return i == 0 ? c.x : i == 1 ? c.y : c.z; }

Float4 Managed(const XglShaderConstants& c, const Float4& colour) {
    const auto rgb = lfd_renderer::ManageColour(c.words.data() + 28, {colour.x, colour.y, colour.z});
    return {rgb[0], rgb[1], rgb[2], colour.w};
}

constexpr std::size_t kSideBySideWord = 26;

// Varying 0 texture coordinates, varying 1 the panel pixel (rows from the top).
Float4 PlanA(const Float4&, const gpu::Varyings& in, const ShaderBindings& b) {
    const auto constants = ReadBlock<XglShaderConstants>(b, 0);
    const bool mono = ReadBlock<std::uint8_t>(b, 1) != 0;
    const float u = in.values[0].x, v = in.values[0].y;
    const bool sideBySide = constants.GetInt(kSideBySideWord) == 1;
    const Float4 left = Managed(constants, Sample(b, 0, sideBySide ? u * 0.5f : u, v));
    const Float4 right = Managed(constants, Sample(b, 1, sideBySide ? 0.5f + u * 0.5f : u, v));
    const auto geometry = lfd_renderer::WeaveGeometry::FromConstants(constants);
    const auto px = static_cast<int>(std::floor(in.values[1].x)), py = static_cast<int>(std::floor(in.values[1].y));
    Float4 out{0, 0, 0, 1};
    float* channels[3] = {&out.x, &out.y, &out.z};
    for (int c = 0; c < 3; ++c) {
        const bool showsRight = !mono && lfd_renderer::SelectView(geometry, 3 * px + c, py).eye == 1;
        *channels[c] = Channel(showsRight ? right : left, c);
    }
    return out;
}

struct ScreenConstants {
    std::int32_t width, height, callerFlag, separateTextures;
};

gpu::VertexOutput Screen(std::span<const float> in, const ShaderBindings& b) {
    const auto s = ReadBlock<ScreenConstants>(b, 0);
    gpu::VertexOutput out;
    const float x = in.size() > 0 ? in[0] : 0.0f, y = in.size() > 1 ? in[1] : 0.0f;
    out.position = {x, y, 0.0f, 1.0f};
    const float u = (1.0f + x) * 0.5f, v = 1.0f - (1.0f + y) * 0.5f;
    out.varyings.values[0] = {u, v, 0.0f, 0.0f};
    out.varyings.values[1] = {u * float(s.width), v * float(s.height), 0.0f, 0.0f};
    return out;
}

}  // namespace

std::string PassShaderToken(PassShader shader) {
    const PassShaderSpec& spec = GetPassShaderSpec(shader);
    if (spec.stage == ShaderStage::Compute) return lfd_renderer_d3d11::PassProgramToken(spec.className);
    return "orvane.lfd12." + std::string(spec.className);
}

void RegisterPassShaders() {
    static std::once_flag once;
    std::call_once(once, [] {
        lfd_renderer_d3d11::RegisterPassPrograms();
        for (std::size_t i = 0; i < kPassShaderCount; ++i) {
            const auto shader = static_cast<PassShader>(i);
            const PassShaderSpec& spec = GetPassShaderSpec(shader);
            if (spec.stage != ShaderStage::Pixel || shader == PassShader::xgl_plan_a) continue;
            const auto shared = gpu::FindShader(lfd_renderer_d3d11::PassProgramToken(spec.className));
            if (!shared || !shared->pixel) continue;
            gpu::ShaderFunction opaque;
            opaque.stage = gpu::ShaderStage::Pixel;
            opaque.pixel = [program = shared->pixel](const Float4& position, const gpu::Varyings& in,
                                                     const ShaderBindings& b) {
                Float4 out = program(position, in, b);
                out.w = 1.0f;
                return out;
            };
            gpu::RegisterShader(PassShaderToken(shader), std::move(opaque));
        }
        gpu::ShaderFunction planA;
        planA.stage = gpu::ShaderStage::Pixel;
        planA.pixel = PlanA;
        gpu::RegisterShader(PassShaderToken(PassShader::xgl_plan_a), planA);
        gpu::ShaderFunction screen;
        screen.stage = gpu::ShaderStage::Vertex;
        screen.vertex = Screen;
        gpu::RegisterShader(PassShaderToken(PassShader::screen), screen);
    });
}

}  // namespace vaxo::zorq::lfd_renderer_d3d12
