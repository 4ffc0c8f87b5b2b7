#pragma once
// One wrapper class per XGL pass program: it owns the shader and the constant buffers the
// program reads, and one call binds the program with its constants and views (pixel and
// vertex stages: Bind) or binds and runs it (compute: Dispatch, then Unbind). Every class comes
// from one template and one row of the catalogue below.
#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "compositor/d3d11_graphics_utility.hpp"
#include "lfd/colour_step.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "pass_blocks.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11::generated {

namespace d3d = platform::d3d11;
using platform::RefPtr;

enum class Stage { Vertex, Pixel, Compute };

// One row of the catalogue: the class name (and its trace-scope prefix), the stage, the
// register of each constant block and the number of shader-resource views.
struct WrapperSpec {
    std::string_view name;
    std::string_view scope;  // name followed by "::"
    Stage stage;
    std::array<std::uint32_t, 3> registers;
    std::uint32_t views;
};

// A constant buffer sized for one block, rounded up to 256 bytes, rewritten on every use.
class ConstantBufferSlot {
public:
    ConstantBufferSlot(d3d::Device* device, std::uint32_t blockBytes);
    // Writes the block into the start of the buffer (the rest zero) and binds it.
    void Upload(Stage stage, std::uint32_t reg, const void* block, std::uint32_t bytes);
    d3d::Buffer* Buffer() const { return buffer_.get(); }

private:
    d3d::Device* device_;
    RefPtr<d3d::Buffer> buffer_;
};

// The bytecode of a pass's HLSL program, built with `defines` (#define lines); a program that
// does not compile throws std::runtime_error with a line break and the compiler's text.
std::vector<std::byte> CompilePassProgram(std::string_view pass, const char* target, std::string_view defines = {});

// Compiles the wrapper's program and creates its shader object.
RefPtr<d3d::Shader> CreatePassShader(d3d::Device* device, const WrapperSpec& spec, std::string_view defines);

template <const WrapperSpec& Spec, class... Blocks>
class PassShader {
    static_assert(Spec.stage != Stage::Vertex);

public:
    static constexpr bool kCompute = Spec.stage == Stage::Compute;
    struct PixelViews {
        std::array<d3d::ShaderResourceView*, Spec.views> resources{};
        d3d::RenderTargetView* target = nullptr;
        d3d::SamplerState* sampler = nullptr;
    };
    struct ComputeViews {
        std::array<d3d::ShaderResourceView*, Spec.views> resources{};
        d3d::UnorderedAccessView* output = nullptr;
    };
    struct Parameters : std::conditional_t<kCompute, ComputeViews, PixelViews> {
        std::array<std::uint32_t, 3> groups{};  // compute only
        std::tuple<Blocks...> constants{};
    };

    // `defines` choose a variant of the program (the colour step of the colour passes).
    explicit PassShader(d3d::Device* device, std::string_view defines = {})
        : device_(device), slots_{ConstantBufferSlot(device, sizeof(Blocks))...} {
        chrome_tracing_profiler::TraceScope trace(Spec.scope, Spec.name);
        shader_ = CreatePassShader(device, Spec, defines);
    }

    void Bind(const Parameters& p)
        requires(!kCompute)
    {
        chrome_tracing_profiler::TraceScope trace(Spec.scope, "Bind");
        auto context = Context();
        context->PSSetShader(shader_.get());
        Upload(p);
        context->PSSetSamplers(0, 1, &p.sampler);
        context->PSSetShaderResources(0, Spec.views, p.resources.data());
        context->OMSetRenderTargets(1, &p.target, nullptr);
    }

    void Dispatch(const Parameters& p)
        requires kCompute
    {
        chrome_tracing_profiler::TraceScope trace(Spec.scope, "Dispatch");
        auto context = Context();
        context->CSSetShader(shader_.get());
        Upload(p);
        context->CSSetShaderResources(0, Spec.views, p.resources.data());
        context->CSSetUnorderedAccessViews(0, 1, &p.output);
        context->Dispatch(p.groups[0], p.groups[1], p.groups[2]);
    }

    // Only u0 is cleared: the inputs stay bound until the next pass binds over them.
    void Unbind()
        requires kCompute
    {
        chrome_tracing_profiler::TraceScope trace(Spec.scope, "Unbind");
        d3d::UnorderedAccessView* none = nullptr;
        Context()->CSSetUnorderedAccessViews(0, 1, &none);
    }

private:
    RefPtr<d3d::DeviceContext> Context() const {
        RefPtr<d3d::DeviceContext> context;
        device_->GetImmediateContext(context);
        return context;
    }
    void Upload(const Parameters& p) {
        std::apply(
            [&](const auto&... block) {
                [[maybe_unused]] std::size_t i = 0;
                ((slots_[i].Upload(Spec.stage, Spec.registers[i], &block, sizeof block), ++i), ...);
            },
            p.constants);
    }

    d3d::Device* device_;
    std::array<ConstantBufferSlot, sizeof...(Blocks)> slots_;
    RefPtr<d3d::Shader> shader_;
};

// A pass that converts colours, built once per colour step; the constants of the frame pick the
// variant.
template <class Shader>
class ColourStepVariants {
public:
    explicit ColourStepVariants(d3d::Device* device)
        : variants_{Shader(device, lfd_renderer::ColourStepDefine(lfd_renderer::ColourStep::PassThrough)),
                    Shader(device, lfd_renderer::ColourStepDefine(lfd_renderer::ColourStep::Convert))} {}
    Shader& For(const XglShaderConstants& constants) {
        return variants_[static_cast<std::size_t>(lfd_renderer::ColourStepOf(constants))];
    }

private:
    std::array<Shader, 2> variants_;
};

// A vertex program with its input layout (one float2 POSITION); binds both with the quad.
class VertexProgram {
public:
    VertexProgram(d3d::Device* device, std::string_view pass);
    void Bind(d3d11_graphics_utility::QuadBuffer& quad);

protected:
    d3d::Device* device_;

private:
    RefPtr<d3d::VertexShader> shader_;
    RefPtr<d3d::InputLayout> layout_;
};

// The vertex stage of every pass drawn without panel coordinates. The passes' programs are
// HLSL, and GL links a pixel program only with a vertex program from HLSL.
class quad_VertexShader : public VertexProgram {
public:
    explicit quad_VertexShader(d3d::Device* device);
};

// The vertex stage of the final passes and of the reduced box blur.
class screen_VertexShader : public VertexProgram {
public:
    struct Parameters {
        d3d11_graphics_utility::QuadBuffer* quad = nullptr;
        XglVertexShaderSettings constants;
    };
    explicit screen_VertexShader(d3d::Device* device);
    void Bind(const Parameters& p);

private:
    ConstantBufferSlot constants_;
};

// The catalogue. Registers are fixed per program (note b1/b2 of the final pass, b0/b2 and
// b0/b2/b3 of the colour passes and b0 of the Laplacian against b1 of the other compute passes).
#define ORVANE_LFD11_WRAPPERS(X)                                                                                    \
    X(split_side_by_side_PixelShader, Pixel, (0), 1, std::int32_t)                                                    \
    X(xgl_PixelShader, Pixel, (1, 2), 13, lfd_renderer::XglBlock, PassFlags)                                          \
    X(xgl_plan_a_PixelShader, Pixel, (0, 1), 2, XglShaderConstants, PassFlags)                                        \
    X(xgl_plan_a_with_homography_PixelShader, Pixel, (0), 2, PlanAHomographyConstants)                                \
    X(Boxblur_ComputeShader, Compute, (1), 1, BoxBlurConstants)                                                       \
    X(colgamma_PixelShader, Pixel, (0, 2), 1, ColourRows, PassFlags)                                                  \
    X(colgamma_with_homography_PixelShader, Pixel, (0, 2, 3), 1, ColourRows, std::int32_t, EyeHomography)             \
    X(DR_base_up_PixelShader, Pixel, (), 1)                                                                           \
    X(DR_boxblur_min_PixelShader, Pixel, (1), 1, lfd_renderer::BoxblurMinConstants)                                   \
    X(DR_gray_minmax_PixelShader, Pixel, (1), 3, lfd_renderer::MinmaxConstants)                                       \
    X(DR_pick_min_PixelShader, Pixel, (1), 1, PickMinConstants)                                                       \
    X(DRpre_blend_PixelShader, Pixel, (1), 2, std::array<FloatSlot, 8>)                                               \
    X(DRpre_diff_PixelShader, Pixel, (), 1)                                                                           \
    X(DRpre_gaussian3x3_PixelShader, Pixel, (1), 1, std::array<FloatSlot, 9>)                                         \
    X(DRpre_gaussian5x5_ComputeShader, Compute, (1), 1, std::array<FloatSlot, 25>)                                    \
    X(DRpre_gray_laplacian_ComputeShader, Compute, (0), 2, std::array<FloatSlot, 9>)                                  \
    X(DRpre_LUT_gray_PixelShader, Pixel, (), 3)

#define ORVANE_LFD11_UNPACK(...) __VA_ARGS__
#define ORVANE_LFD11_DECLARE(Name, StageName, Registers, Views, ...)                                                 \
    inline constexpr WrapperSpec k##Name{#Name, #Name "::", Stage::StageName, {ORVANE_LFD11_UNPACK Registers}, Views}; \
    using Name = PassShader<k##Name __VA_OPT__(, ) __VA_ARGS__>;
ORVANE_LFD11_WRAPPERS(ORVANE_LFD11_DECLARE)
#undef ORVANE_LFD11_DECLARE
#undef ORVANE_LFD11_UNPACK

}  // namespace vaxo::zorq::lfd_renderer_d3d11::generated
