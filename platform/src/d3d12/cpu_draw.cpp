// Draws and dispatches of pipeline states that hold registered C++ shader functions, run by the
// CPU pipeline: the resolved registers become texel surfaces and byte spans.
#include "execution_state.hpp"

namespace vaxo::platform::d3d12 {
namespace {

// Turns resolved registers into the form the CPU pipeline reads. Register numbers are kept as list
// positions, and an unbound register stays an empty entry, so nothing shifts down. Surfaces and
// spans refer to the resources' memory, which must outlive the result.
gpu::ShaderBindings ForCpu(const StageBindings& in) {
    gpu::ShaderBindings out;
    const auto surfaces = [](const std::vector<std::optional<BoundView>>& views) {
        std::vector<std::optional<gpu::TexelSurface>> list(views.size());
        for (std::size_t i = 0; i < views.size(); ++i)
            if (views[i]) list[i] = views[i]->resource->Surface(views[i]->format);
        return list;
    };
    // The surface takes the view's format, which can differ from the one the resource was created
    // with.
    out.resources = surfaces(in.resources);
    out.unorderedAccess = surfaces(in.unorderedAccess);
    out.constants.resize(in.constants.size());
    for (std::size_t i = 0; i < in.constants.size(); ++i)
        if (const auto& c = in.constants[i])
            out.constants[i] = std::span<const std::byte>(c->buffer->CpuBytes()).subspan(c->offset, c->size);
    out.samplers.resize(in.samplers.size());
    for (std::size_t i = 0; i < in.samplers.size(); ++i)
        if (const auto& smp = in.samplers[i])
            out.samplers[i] = gpu::SamplerSettings{
                smp->filter == Filter::MinMagMipLinear,
                smp->addressU == TextureAddressMode::Wrap ? gpu::AddressMode::Wrap : gpu::AddressMode::Clamp};
    return out;
}

}  // namespace

// Expects a draw that has passed its checks: the pipeline, viewport and vertex buffer are
// dereferenced without a test, and the vertex range must lie inside its buffer. The scissor alone
// may be missing.
void DrawOnCpu(ExecutionState& s, const CheckedDraw& checked) {
    // Both sets are named locals because the draw stores their addresses and uses them for each
    // instance.
    const gpu::ShaderBindings vertexBindings = ForCpu(checked.vertex), pixelBindings = ForCpu(checked.pixel);
    gpu::TriangleDraw draw;
    draw.vertexData = std::span<const std::byte>(checked.vertexBuffer->CpuBytes())
                          .subspan(checked.vertexOffset, s.vertexBuffer->sizeInBytes);
    draw.stride = s.vertexBuffer->strideInBytes;
    draw.firstVertex = checked.startVertex;
    draw.vertexCount = checked.vertexCount;
    draw.attributes = s.pipeline->attributes;
    draw.vertexShader = s.pipeline->vertex.vertex;
    draw.pixelShader = s.pipeline->pixel.pixel;
    draw.vertexBindings = &vertexBindings;
    draw.pixelBindings = &pixelBindings;
    draw.viewport = {s.viewport->topLeftX, s.viewport->topLeftY, s.viewport->width, s.viewport->height};
    if (s.scissor) draw.scissor = gpu::ScissorRect{s.scissor->left, s.scissor->top, s.scissor->right, s.scissor->bottom};
    draw.target = checked.target->Surface(checked.targetFormat);
    draw.blend = s.pipeline->blend;
    // All instances run the same draw, and a count of zero draws nothing.
    for (std::uint32_t i = 0; i < checked.instanceCount; ++i) gpu::DrawTriangles(draw);
}

void DispatchOnCpu(ExecutionState& s, const StageBindings& bindings, std::uint32_t x, std::uint32_t y,
                   std::uint32_t z) {
    // The converted bindings are a temporary that lives until DispatchGroups returns.
    gpu::DispatchGroups(s.pipeline->compute.compute, ForCpu(bindings), x, y, z);
}

}  // namespace vaxo::platform::d3d12
