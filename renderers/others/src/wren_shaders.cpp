#include "wren_shaders.hpp"

#include <cstring>
#include <mutex>
#include <string>

namespace vaxo::zorq::wren_renderer {

namespace {

namespace gpu = platform::gpu;
using platform::dxgi::Float4;

template <class Block>
Block ReadBlock(const gpu::ShaderBindings& bindings, std::size_t slot) {
    Block block{};
    if (slot < bindings.constants.size())
        std::memcpy(&block, bindings.constants[slot].data(), std::min(sizeof(Block), bindings.constants[slot].size()));
    return block;
}

const gpu::TexelSurface* Resource(const gpu::ShaderBindings& bindings, std::size_t slot) {
    return slot < bindings.resources.size() && bindings.resources[slot] ? &*bindings.resources[slot] : nullptr;
}

gpu::VertexOutput ScreenVertex(std::span<const float> in, const gpu::ShaderBindings& bindings) {
    const auto screen = ReadBlock<ScreenConstants>(bindings, 0);
    const float x = in.size() > 0 ? in[0] : 0.0f, y = in.size() > 1 ? in[1] : 0.0f;
    gpu::VertexOutput out;
    out.position = {x, y, 0.0f, 1.0f};
    const float u = (1.0f + x) * 0.5f, v = 1.0f - (1.0f + y) * 0.5f;
    out.varyings.values[0] = {u, v, 0.0f, 0.0f};
    out.varyings.values[1] = {u, screen.isOpenglSource != 0 ? 1.0f - v : v, 0.0f, 0.0f};
    return out;
}

Float4 SplitPixel(const Float4&, const gpu::Varyings& in, const gpu::ShaderBindings& bindings) {
    const gpu::TexelSurface* image = Resource(bindings, 0);
    if (image == nullptr) return {};
    const bool left = ReadBlock<SplitSideConstants>(bindings, 0).side != 0;
    return gpu::Sample({}, *image, (left ? 0.0f : 0.5f) + 0.5f * in.values[1].x, in.values[1].y);
}

Float4 PlanAPixelD3d11(const Float4&, const gpu::Varyings& in, const gpu::ShaderBindings& bindings) {
    const auto block = ReadBlock<WrenXglShaderConstants>(bindings, 0);
    const auto flags = ReadBlock<PlanAFlags>(bindings, 1);
    return WeavePlanAPixel({&block, kFitWord, Resource(bindings, 0), Resource(bindings, 1), false, flags.mono != 0,
                            nullptr, nullptr},
                           in.values[0].x, in.values[0].y);
}

Float4 PlanAHomographyPixelD3d11(const Float4&, const gpu::Varyings& in, const gpu::ShaderBindings& bindings) {
    const auto constants = ReadBlock<PlanAHomographyConstants>(bindings, 0);
    return WeavePlanAPixel({&constants.block, kFitWord, Resource(bindings, 0), Resource(bindings, 1), false, false,
                            &constants.left, &constants.right},
                           in.values[0].x, in.values[0].y);
}

Float4 PlanAPixelD3d12(const Float4&, const gpu::Varyings& in, const gpu::ShaderBindings& bindings) {
    const auto block = ReadBlock<WrenXglShaderConstants>(bindings, 0);
    const bool mono = ReadBlock<std::uint8_t>(bindings, 1) != 0;
    const bool sideBySide = block.GetInt(kSideBySideWordD3d12) != 0;
    return WeavePlanAPixel({&block, kFitWordD3d12, Resource(bindings, 0), Resource(bindings, 1), sideBySide, mono,
                            nullptr, nullptr},
                           in.values[0].x, in.values[0].y);
}

}  // namespace

void RegisterWrenShaders() {
    static std::once_flag once;
    std::call_once(once, [] {
        gpu::ShaderFunction vertex;
        vertex.stage = gpu::ShaderStage::Vertex;
        vertex.vertex = ScreenVertex;
        gpu::RegisterShader(kScreenVertexShaderD3d11, vertex);
        const std::pair<const char*, gpu::PixelShaderFn> pixels[] = {
            {kSplitSideBySidePixelShaderD3d11, SplitPixel},
            {kPlanAPixelShaderD3d11, PlanAPixelD3d11},
            {kPlanAHomographyPixelShaderD3d11, PlanAHomographyPixelD3d11},
            {kPlanAPixelShaderD3d12, PlanAPixelD3d12},
        };
        for (const auto& [token, function] : pixels) {
            gpu::ShaderFunction pixel;
            pixel.stage = gpu::ShaderStage::Pixel;
            pixel.pixel = function;
            gpu::RegisterShader(token, pixel);
        }
    });
}

}  // namespace vaxo::zorq::wren_renderer
