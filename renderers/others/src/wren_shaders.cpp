/*
 * Runs the plan-A pixel program for Direct3D 12 on the CPU: it unpacks the bound constants and eye
 * textures and leaves the weaving to the shared function.
 */
#include "wren_shaders.hpp"

#include <cstring>
#include <mutex>
#include <string>

namespace vaxo::zorq::wren_renderer {

namespace {

namespace gpu = platform::gpu;
using platform::dxgi::Float4;

// Copies no more bytes than the slot holds, so a missing or short constant leaves the rest of the
// block zero.
template <class Block>
Block ReadBlock(const gpu::ShaderBindings& bindings, std::size_t slot) {
    Block block{};
    if (slot < bindings.constants.size())
        std::memcpy(&block, bindings.constants[slot].data(), std::min(sizeof(Block), bindings.constants[slot].size()));
    return block;
}

// An index past the end and an empty slot both give null.
const gpu::TexelSurface* Resource(const gpu::ShaderBindings& bindings, std::size_t slot) {
    return slot < bindings.resources.size() && bindings.resources[slot] ? &*bindings.resources[slot] : nullptr;
}

Float4 PlanAPixelD3d12(const Float4&, const gpu::Varyings& in, const gpu::ShaderBindings& bindings) {
    const auto block = ReadBlock<WrenXglShaderConstants>(bindings, 0);
    // Only the first byte of slot 1 decides the mono flag.
    const bool mono = ReadBlock<std::uint8_t>(bindings, 1) != 0;
    const bool sideBySide = block.GetInt(kSideBySideWordD3d12) != 0;
    return WeavePlanAPixel({&block, kFitWordD3d12, Resource(bindings, 0), Resource(bindings, 1), sideBySide, mono},
                           in.values[0].x, in.values[0].y);
}

}  // namespace

void RegisterWrenShaders() {
    // The flag makes repeated and concurrent calls register the program a single time.
    static std::once_flag once;
    std::call_once(once, [] {
        gpu::ShaderFunction pixel;
        pixel.stage = gpu::ShaderStage::Pixel;
        pixel.pixel = PlanAPixelD3d12;
        gpu::RegisterShader(kPlanAPixelShaderD3d12, pixel);
    });
}

}  // namespace vaxo::zorq::wren_renderer
