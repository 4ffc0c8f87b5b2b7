#pragma once
// The shader objects of the Direct3D 12 light-field passes. One table row per program gives its
// registers; one template turns a row into the program's description (bytecode and descriptor
// ranges) and into the descriptors of one pass (views at offset b, K + t, K + M + u).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lfd/colour_step.hpp"
#include "lfd/d3d12_resources.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {

enum class PassShader {
    xgl,
    xgl_plan_a,
    split_side_by_side,
    Boxblur,
    colgamma,
    DR_base_up,
    DR_boxblur_min,
    DR_gray_minmax,
    DR_pick_min,
    DRpre_blend,
    DRpre_diff,
    DRpre_gaussian3x3,
    DRpre_gaussian5x5,
    DRpre_gray_laplacian,
    DRpre_LUT_gray,
    screen,
};
inline constexpr std::size_t kPassShaderCount = 16;

enum class ShaderStage { Vertex, Pixel, Compute };

struct PassShaderSpec {
    PassShader shader;
    std::string_view className;  // "xgl_PixelShader", ...
    ShaderStage stage;
    std::uint32_t cbvRange;          // registers b0 .. b(cbvRange - 1) in the range
    std::array<std::int8_t, 2> cbv;  // registers the binding record fills, in order; -1 none
    std::uint32_t inputs;            // t0 .. t(inputs - 1)
    bool unorderedOutput;            // u0 (compute) rather than a render target
    bool screenInput;                // pixel passes: drawn with the screen vertex stage
    bool convertsColour;             // built once per colour step
    // Inputs t0 .. t(n - 1) of a typeless texture are viewed, and from then on held, as its typed
    // member.
    std::uint32_t typelessInputs;
};

const PassShaderSpec& GetPassShaderSpec(PassShader shader);
using lfd_renderer::ColourStep;
// The pass's program in HLSL (entry point main). A program that converts colours is built for
// `step`; without one, each fragment decides from the constants.
std::string PassShaderSource(PassShader shader, std::optional<ColourStep> step = std::nullopt);

// The views of one pass, in the order of its table row.
struct PassBinding {
    std::span<const d3d::ConstantBufferViewDesc> constants;
    std::span<D3d12Texture* const> inputs;
    D3d12Texture* output = nullptr;
};

util::ShaderStageDesc DescribePassShader(PassShader shader, std::optional<ColourStep> step = std::nullopt);
void AllocatePassShader(PassShader shader, d3d::Device* device, const PassBinding& binding,
                        util::PassDescriptors& set);

// The named shader objects of the passes.
// The pass's program compiled (the compiler keeps each source's result for the process); a
// program that does not compile throws std::runtime_error with a line break and the
// compiler's text.
std::vector<std::byte> PassShaderBytecode(PassShader shader, std::optional<ColourStep> step = std::nullopt);

template <PassShader S>
struct ShaderObject {
    static std::vector<std::byte> GetBytecode() { return PassShaderBytecode(S); }
    static util::ShaderStageDesc GetPixelShader(std::optional<ColourStep> step = std::nullopt) {
        return DescribePassShader(S, step);
    }
    static util::ShaderStageDesc GetComputeShader() { return DescribePassShader(S); }
    static void Allocate(d3d::Device* device, const PassBinding& binding, util::PassDescriptors& set) {
        AllocatePassShader(S, device, binding, set);
    }
};
using xgl_PixelShader = ShaderObject<PassShader::xgl>;
using xgl_plan_a_PixelShader = ShaderObject<PassShader::xgl_plan_a>;
using split_side_by_side_PixelShader = ShaderObject<PassShader::split_side_by_side>;
using Boxblur_ComputeShader = ShaderObject<PassShader::Boxblur>;
using colgamma_PixelShader = ShaderObject<PassShader::colgamma>;
using DR_base_up_PixelShader = ShaderObject<PassShader::DR_base_up>;
using DR_boxblur_min_PixelShader = ShaderObject<PassShader::DR_boxblur_min>;
using DR_gray_minmax_PixelShader = ShaderObject<PassShader::DR_gray_minmax>;
using DR_pick_min_PixelShader = ShaderObject<PassShader::DR_pick_min>;
using DRpre_blend_PixelShader = ShaderObject<PassShader::DRpre_blend>;
using DRpre_diff_PixelShader = ShaderObject<PassShader::DRpre_diff>;
using DRpre_gaussian3x3_PixelShader = ShaderObject<PassShader::DRpre_gaussian3x3>;
using DRpre_gaussian5x5_ComputeShader = ShaderObject<PassShader::DRpre_gaussian5x5>;
using DRpre_gray_laplacian_ComputeShader = ShaderObject<PassShader::DRpre_gray_laplacian>;
using DRpre_LUT_gray_PixelShader = ShaderObject<PassShader::DRpre_LUT_gray>;

// The vertex stage of the renderer's own passes and of the box-min pass: b0 holds {width,
// height, caller flag, separate textures}; the caller flag is received and not used. Varying 0
// is the texture coordinate, varying 1 the panel pixel with rows from the top.
struct screen_VertexShader {
    static util::VertexStageDesc GetVertexShader();
    static std::vector<d3d::InputElementDesc> GetInputLayout();
    // Writes the constant-buffer view at the first descriptor of the vertex table.
    static void Allocate(d3d::Device* device, const d3d::ConstantBufferViewDesc& constants, util::PassDescriptors& set);
};

}  // namespace vaxo::zorq::lfd_renderer_d3d12
