// The HLSL of the Direct3D 12 light-field passes. Every pass runs the program of the same pass
// on the other APIs, so that the panel shows the same picture on each, with three differences:
// every Direct3D 12 pixel pass blends over its target by source alpha, so its output is made
// opaque (the values then land unchanged); plan A (its stereo constant is one byte, and word 26
// of the XGL constants says that both inputs are one side-by-side image) and the screen vertex
// stage (its constants carry the caller flag and the separate-textures flag, neither read) are
// programs of their own.
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/hlsl_sources.hpp"
#include "lfd/d3d12_pass_shaders.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {

namespace {

constexpr std::string_view kPlanAHlsl = R"(
cbuffer Xgl : register(b0) { float4 xgl[14]; };
cbuffer Stereo : register(b1) { float4 stereoWords; };  // first byte: 1 for mono
Texture2D leftImage : register(t0);
Texture2D rightImage : register(t1);
SamplerState imageSampler : register(s0);

float4 main(ScreenVertexOutput i) : SV_Target {
    const bool sideBySide = asint(xgl[6].z) == 1;
    const bool mono = (asuint(stereoWords.x) & 0xffu) != 0;
    const float2 leftUv = sideBySide ? float2(0.5 * i.uv.x, i.uv.y) : i.uv;
    const float2 rightUv = sideBySide ? float2(0.5 + 0.5 * i.uv.x, i.uv.y) : i.uv;
    const Colour colour = ColourOf(xgl[7], xgl[8], xgl[9], xgl[10], xgl[11], xgl[12], xgl[13]);
    const float3 left = ManageColour(colour, leftImage.Sample(imageSampler, leftUv).rgb);
    const float3 right = ManageColour(colour, rightImage.Sample(imageSampler, rightUv).rgb);
    return float4(Weave(LensOf(xgl[0], xgl[1], xgl[2], xgl[3]), i.panel, left, right, mono), 1.0);
}
)";

constexpr std::string_view kScreenHlsl = R"(
cbuffer Screen : register(b0) { int4 screenWords; };  // width, height, caller flag, separate textures

ScreenVertexOutput main(float2 position : POSITION) {
    ScreenVertexOutput o;
    o.position = float4(position, 0.0, 1.0);
    o.uv = float2((1.0 + position.x) * 0.5, 1.0 - (1.0 + position.y) * 0.5);
    o.panel = o.uv * float2(screenWords.xy);
    return o;
}
)";

std::string WithSharedHelpers(std::string_view program) {
    for (const auto& file : lfd_renderer::kLfdHlslFiles)
        if (file.name == "lfd_common.hlsli") return std::string(file.text) + "\n#line 1\n" + std::string(program);
    throw std::out_of_range("No HLSL file lfd_common.hlsli.");
}

// "DR_base_up_PixelShader" runs the pass "DR_base_up".
std::string_view PassOf(const PassShaderSpec& spec) { return spec.className.substr(0, spec.className.rfind('_')); }

// The pass's own main, renamed, under a main that keeps its colour and makes it opaque.
std::string Opaque(const std::string& source, bool screenInput) {
    return "#define main PassMain\n" + source + "\n#undef main\nfloat4 main(" +
           (screenInput ? "ScreenVertexOutput" : "QuadVertexOutput") +
           " i) : SV_Target { return float4(PassMain(i).rgb, 1.0); }\n";
}

}  // namespace

std::string PassShaderSource(PassShader shader, std::optional<ColourStep> step) {
    const PassShaderSpec& spec = GetPassShaderSpec(shader);
    const std::string variant =
        spec.convertsColour && step ? std::string(lfd_renderer::ColourStepDefine(*step)) : std::string();
    switch (shader) {
        case PassShader::xgl_plan_a: return variant + WithSharedHelpers(kPlanAHlsl);
        case PassShader::screen: return WithSharedHelpers(kScreenHlsl);
        default: break;
    }
    const std::string source = variant + lfd_renderer::PassHlslSource(PassOf(spec));
    return spec.stage == ShaderStage::Pixel ? Opaque(source, spec.screenInput) : source;
}

}  // namespace vaxo::zorq::lfd_renderer_d3d12
