/*
 * Supplies the C++ function that the software layer runs as the Direct3D 12 pixel program.
 * RegisterDevicelessPixelShaders files it under its token; when run, it samples resource slot 0 at
 * the interpolated coordinates and passes the result through the colour constants from constant
 * slot 0.
 */
#include "deviceless_pixel_shaders.hpp"

#include <cstring>
#include <mutex>
#include <string>

#include "colour_constants.hpp"
#include "platform/d3d11/software_pipeline.hpp"

namespace vaxo::zorq::deviceless_renderer {

namespace {

namespace gpu = platform::gpu;
using renderer_parts::ApplyColourConstants;
using renderer_parts::ColourConstants;

// A constant block the program was given, or zeros when the slot is empty or short.
template <class Block>
Block ReadBlock(const gpu::ShaderBindings& bindings, std::size_t slot) {
    Block block{};
    // A larger buffer is accepted and only its front is copied, so a block padded out to 256 bytes
    // still reads correctly.
    if (slot < bindings.constants.size() && bindings.constants[slot].size() >= sizeof(Block))
        std::memcpy(&block, bindings.constants[slot].data(), sizeof(Block));
    return block;
}

// An unbound view reads as zero, as on the hardware.
gpu::Float4 SampleSlot(const gpu::ShaderBindings& bindings, std::size_t slot, float u, float v) {
    if (slot >= bindings.resources.size() || !bindings.resources[slot]) return {};
    gpu::SamplerSettings sampler;
    // With no sampler in slot 0 the default-constructed settings stay in use.
    if (!bindings.samplers.empty() && bindings.samplers[0]) sampler = *bindings.samplers[0];
    return gpu::Sample(sampler, *bindings.resources[slot], u, v);
}

gpu::Float4 ShadeD3d12(const gpu::Float4&, const gpu::Varyings& in, const gpu::ShaderBindings& bindings) {
    const auto colour = SampleSlot(bindings, 0, in.values[0].x, in.values[0].y);
    return ApplyColourConstants(ReadBlock<ColourConstants>(bindings, 0), colour);
}

void Register(std::string_view token, gpu::PixelShaderFn function) {
    gpu::ShaderFunction f;
    f.stage = gpu::ShaderStage::Pixel;
    f.pixel = std::move(function);
    gpu::RegisterShader(std::string(token), std::move(f));
}

}  // namespace

void RegisterDevicelessPixelShaders() {
    static std::once_flag once;
    // Callers that arrive during the first registration wait for it, so the token is registered
    // once any call returns. If the registration throws, the next call tries again.
    std::call_once(once, [] {
        Register(kDevicelessPixelShaderD3d12, ShadeD3d12);
    });
}

}  // namespace vaxo::zorq::deviceless_renderer
