/*
 * Keeps one table row for each light-field program and turns that row into what the device needs.
 * When a pipeline is made, the row yields the compiled program and its descriptor ranges; when a
 * pass is bound, the same row decides where the constant, input and output views go. Both halves
 * rely on one layout: constant buffers first, then inputs, then the unordered output. The screen
 * vertex stage takes its own path, because its single constant buffer sits in a separate table.
 */
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "compositor/hlsl_bytecode.hpp"
#include "lfd/d3d12_pass_shaders.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {

namespace {

using chrome_tracing_profiler::TraceScope;
// Marks an unused entry in a row's register pair; it is negative because 0 is a real register.
constexpr std::int8_t kNone = -1;

// Rows must stand in the order of the PassShader values, because the value is used as the index. A
// row reserves a number of constant buffer slots and then names the registers that are filled,
// which can be fewer: colgamma reserves three slots and fills b0 and b2. The last number tells how
// many inputs, counted from t0, are viewed through a typed format.
const PassShaderSpec kPassShaders[kPassShaderCount] = {
    {PassShader::xgl, "xgl_PixelShader", ShaderStage::Pixel, 3, {1, 2}, 13, false, true, false, 2},
    {PassShader::xgl_plan_a, "xgl_plan_a_PixelShader", ShaderStage::Pixel, 2, {0, 1}, 2, false, true, true, 2},
    {PassShader::split_side_by_side, "split_side_by_side_PixelShader", ShaderStage::Pixel, 1, {0, kNone}, 1,
     false, false, false, 1},
    {PassShader::Boxblur, "Boxblur_ComputeShader", ShaderStage::Compute, 2, {1, kNone}, 1, true, false, false, 0},
    {PassShader::colgamma, "colgamma_PixelShader", ShaderStage::Pixel, 3, {0, 2}, 1, false, false, true, 1},
    {PassShader::DR_base_up, "DR_base_up_PixelShader", ShaderStage::Pixel, 0, {kNone, kNone}, 1, false, false, false, 0},
    {PassShader::DR_boxblur_min, "DR_boxblur_min_PixelShader", ShaderStage::Pixel, 2, {1, kNone}, 1,
     false, true, false, 1},
    {PassShader::DR_gray_minmax, "DR_gray_minmax_PixelShader", ShaderStage::Pixel, 2, {1, kNone}, 3,
     false, false, false, 3},
    {PassShader::DR_pick_min, "DR_pick_min_PixelShader", ShaderStage::Pixel, 2, {1, kNone}, 1, false, false, false, 1},
    {PassShader::DRpre_blend, "DRpre_blend_PixelShader", ShaderStage::Pixel, 2, {1, kNone}, 2, false, false, false, 2},
    {PassShader::DRpre_diff, "DRpre_diff_PixelShader", ShaderStage::Pixel, 0, {kNone, kNone}, 1, false, false, false, 1},
    {PassShader::DRpre_gaussian3x3, "DRpre_gaussian3x3_PixelShader", ShaderStage::Pixel, 2, {1, kNone}, 1,
     false, false, false, 1},
    {PassShader::DRpre_gaussian5x5, "DRpre_gaussian5x5_ComputeShader", ShaderStage::Compute, 2, {1, kNone}, 1,
     true, false, false, 0},
    {PassShader::DRpre_gray_laplacian, "DRpre_gray_laplacian_ComputeShader", ShaderStage::Compute, 1, {0, kNone}, 2,
     true, false, false, 0},
    {PassShader::DRpre_LUT_gray, "DRpre_LUT_gray_PixelShader", ShaderStage::Pixel, 0, {kNone, kNone}, 3,
     false, false, false, 3},
    {PassShader::screen, "screen_VertexShader", ShaderStage::Vertex, 1, {0, kNone}, 0, false, false, false, 0},
};

const char* Target(ShaderStage stage) {
    return stage == ShaderStage::Vertex ? "vs_5_0" : stage == ShaderStage::Pixel ? "ps_5_0" : "cs_5_0";
}

// The range starts at register 0 of space 0 and is appended to the one before it, so the order in
// which ranges are pushed decides their offsets in the table.
d3d::DescriptorRange1 Range(d3d::DescriptorRangeType type, std::uint32_t count) {
    return {type, count, 0, 0, d3d::kRangeFlagNone, d3d::kDescriptorRangeOffsetAppend};
}

}  // namespace

const PassShaderSpec& GetPassShaderSpec(PassShader shader) {
    const auto i = static_cast<std::size_t>(shader);
    // The second test catches a row that is out of step with the enumeration, which would
    // otherwise hand back the layout of another program.
    if (i >= kPassShaderCount || kPassShaders[i].shader != shader) throw std::out_of_range("Unknown pass shader.");
    return kPassShaders[i];
}

// The step changes the source only for rows that convert colour; PassShaderSource ignores it for
// the others.
std::vector<std::byte> PassShaderBytecode(PassShader shader, std::optional<ColourStep> step) {
    const PassShaderSpec& spec = GetPassShaderSpec(shader);
    return graphics_utility::CompileHlsl(PassShaderSource(shader, step), std::string(spec.className).c_str(),
                                         Target(spec.stage));
}

util::ShaderStageDesc DescribePassShader(PassShader shader, std::optional<ColourStep> step) {
    const PassShaderSpec& spec = GetPassShaderSpec(shader);
    TraceScope scope(spec.className, spec.stage == ShaderStage::Compute ? "::GetComputeShader" : "::GetPixelShader");
    util::ShaderStageDesc desc;
    {
        TraceScope bytecode(spec.className, "::GetBytecode");
        desc.bytecode = PassShaderBytecode(shader, step);
    }
    // This order has to match the offsets used in AllocatePassShader. Boxblur has two constant
    // slots, one input and one output, so b1 is at offset 1, t0 at 2, u0 at 3, and the count is 4.
    // An empty group pushes no range and the next one moves up: DR_base_up has its input at offset
    // 0.
    if (spec.cbvRange > 0) desc.ranges.push_back(Range(d3d::DescriptorRangeType::Cbv, spec.cbvRange));
    if (spec.inputs > 0) desc.ranges.push_back(Range(d3d::DescriptorRangeType::Srv, spec.inputs));
    if (spec.unorderedOutput) desc.ranges.push_back(Range(d3d::DescriptorRangeType::Uav, 1));
    desc.descriptorCount = spec.cbvRange + spec.inputs + (spec.unorderedOutput ? 1u : 0u);
    return desc;
}

// Issues nothing on a command list: views are written into the set's table, and the states the
// textures must be in are collected in set.barriers. The set has to come from a pipeline described
// by the same row, or the offsets do not fit.
void AllocatePassShader(PassShader shader, d3d::Device* device, const PassBinding& binding,
                        util::PassDescriptors& set) {
    const PassShaderSpec& spec = GetPassShaderSpec(shader);
    TraceScope scope(spec.className, "::Allocate");
    const auto& table = spec.stage == ShaderStage::Compute ? set.computeTable : set.table1;
    if (!table) throw std::runtime_error("The descriptor set has no table for this shader.");
    const std::uint32_t increment = device->GetDescriptorHandleIncrementSize(d3d::DescriptorHeapType::CbvSrvUav);
    // Offsets count descriptors while the handle counts bytes, hence the scaling by the device's
    // increment.
    auto at = [&](std::uint32_t offset) { return d3d::CpuDescriptorHandle{table->cpu.ptr + std::size_t(offset) * increment}; };
    std::size_t next = 0;
    for (const std::int8_t reg : spec.cbv) {
        // Views are taken in the order given and registers in the order of the row, so for
        // colgamma the first view lands in b0 and the second in b2. With fewer views than
        // registers, the remaining slots are left unwritten.
        if (reg == kNone || next >= binding.constants.size()) continue;
        device->CreateConstantBufferView(&binding.constants[next++], at(static_cast<std::uint32_t>(reg)));
    }
    // Direct3D 12 has separate read states for pixel shaders and for the other stages, so the
    // state follows the stage that reads the texture.
    const auto inputState = spec.stage == ShaderStage::Compute ? d3d::kStateNonPixelShaderResource
                                                               : d3d::kStatePixelShaderResource;
    for (std::uint32_t t = 0; t < spec.inputs && t < binding.inputs.size(); ++t) {
        D3d12Texture* input = binding.inputs[t];
        // This changes the format stored in the texture itself, so later users of the same texture
        // see the typed format too.
        if (t < spec.typelessInputs) input->format = util::TypedViewFormat(input->format);
        const auto view = util::GetShaderResourceViewDesc(input->format);
        device->CreateShaderResourceView(input->resource.get(), &view, at(spec.cbvRange + t));
        // One texture bound at two registers (the side-by-side image for both views) is moved
        // into its state once; a second barrier would start from the wrong state.
        const bool listed = std::any_of(set.barriers.begin(), set.barriers.end(),
                                        [&](const util::BarrierEntry& e) { return e.resource == input->resource.get(); });
        if (!listed) set.barriers.push_back({input->resource.get(), inputState});
    }
    if (spec.unorderedOutput) {
        const auto view = util::GetUnorderedAccessViewDesc(binding.output->format);
        device->CreateUnorderedAccessView(binding.output->resource.get(), nullptr, &view,
                                          at(spec.cbvRange + spec.inputs));
        // The output is added without the duplicate check made for inputs, so it must not also be
        // an input of the pass.
        set.barriers.push_back({binding.output->resource.get(), d3d::kStateUnorderedAccess});
    } else {
        // The target's stored format stays as it is, even when it is drawn through a typed view.
        util::CreateTargetView(device, binding.output->resource.get(), set.rtvHandle);
        set.barriers.push_back({binding.output->resource.get(), d3d::kStateRenderTarget});
    }
}

util::VertexStageDesc screen_VertexShader::GetVertexShader() {
    TraceScope scope("screen_VertexShader::", "GetVertexShader");
    util::VertexStageDesc desc;
    {
        TraceScope bytecode("screen_VertexShader::", "GetBytecode");
        desc.bytecode = PassShaderBytecode(PassShader::screen);
    }
    desc.inputElements = GetInputLayout();
    desc.ranges = {Range(d3d::DescriptorRangeType::Cbv, 1)};
    desc.descriptorCount = 1;
    return desc;
}

std::vector<d3d::InputElementDesc> screen_VertexShader::GetInputLayout() {
    TraceScope scope("screen_VertexShader::", "GetInputLayout");
    // Two floats from slot 0 match the float2 POSITION input of the screen program.
    return {{"POSITION", 0, Format::R32G32Float, 0, 0, d3d::InputClassification::PerVertexData, 0}};
}

void screen_VertexShader::Allocate(d3d::Device* device, const d3d::ConstantBufferViewDesc& constants,
                                   util::PassDescriptors& set) {
    TraceScope scope("screen_VertexShader::", "Allocate");
    // The vertex constants have table0 to themselves, so the view goes to its first descriptor
    // without an offset.
    if (!set.table0) throw std::runtime_error("The descriptor set has no vertex table.");
    device->CreateConstantBufferView(&constants, set.table0->cpu);
}

}  // namespace vaxo::zorq::lfd_renderer_d3d12
