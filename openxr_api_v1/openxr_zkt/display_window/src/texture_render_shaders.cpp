// Vertex stage: position (x, y, z) and texture coordinate in; b0 float 0 flips the texture
// vertically (OpenGL images are stored bottom row first); b2 float 0 = 1 applies the transform
// held transposed in bytes 16 to 79 (row-vector convention). Pixel stage: t0 through s0; b1
// float 1 = 1 forces opaque alpha.
#include "texture_render_shaders.hpp"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/d3d11/software_pipeline.hpp"

namespace vaxo::openxr {
namespace {

namespace gpu = platform::gpu;

float ConstantFloat(const gpu::ShaderBindings& bindings, std::size_t slot, std::size_t index) {
    if (slot >= bindings.constants.size()) return 0.0f;
    const auto bytes = bindings.constants[slot];
    if ((index + 1) * sizeof(float) > bytes.size()) return 0.0f;
    float value = 0;
    std::memcpy(&value, bytes.data() + index * sizeof(float), sizeof(float));
    return value;
}

gpu::VertexOutput TextureRenderVertex(std::span<const float> in, const gpu::ShaderBindings& bindings) {
    // The position element reads four floats (the layer has no three-float format); the
    // texture coordinate follows it at attribute floats 4 and 5.
    const float x = in.size() > 0 ? in[0] : 0.0f, y = in.size() > 1 ? in[1] : 0.0f, z = in.size() > 2 ? in[2] : 0.0f;
    float u = in.size() > 4 ? in[4] : 0.0f, v = in.size() > 5 ? in[5] : 0.0f;
    if (ConstantFloat(bindings, 0, 0) == 1.0f) v = 1.0f - v;
    gpu::VertexOutput out;
    out.position = {x, y, z, 1.0f};
    if (ConstantFloat(bindings, 2, 0) == 1.0f) {
        // Bytes 16..79 hold the transpose of M: element (row r, column c) of M is at float 4 + c * 4 + r.
        const float p[4] = {x, y, z, 1.0f};
        float r[4] = {};
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 4; ++k) r[c] += p[k] * ConstantFloat(bindings, 2, std::size_t(4 + c * 4 + k));
        }
        out.position = {r[0], r[1], r[2], r[3]};
    }
    out.varyings.values[0] = {u, v, 0.0f, 0.0f};
    return out;
}

gpu::Float4 TexturePixel(const gpu::Float4&, const gpu::Varyings& varyings, const gpu::ShaderBindings& bindings) {
    if (bindings.resources.empty() || !bindings.resources[0]) return {};
    const gpu::SamplerSettings sampler =
        !bindings.samplers.empty() && bindings.samplers[0] ? *bindings.samplers[0] : gpu::SamplerSettings{};
    gpu::Float4 colour = gpu::Sample(sampler, *bindings.resources[0], varyings.values[0].x, varyings.values[0].y);
    if (ConstantFloat(bindings, 1, 1) == 1.0f) colour.w = 1.0f;
    return colour;
}

}  // namespace

void RegisterTextureRenderShaders() {
    static std::once_flag once;
    std::call_once(once, [] {
        gpu::ShaderFunction vertex;
        vertex.stage = gpu::ShaderStage::Vertex;
        vertex.vertex = TextureRenderVertex;
        gpu::RegisterShader(std::string(kTextureRenderVertexToken), vertex);
        gpu::ShaderFunction pixel;
        pixel.stage = gpu::ShaderStage::Pixel;
        pixel.pixel = TexturePixel;
        gpu::RegisterShader(std::string(kTextureRenderPixelToken), pixel);
    });
}

}  // namespace vaxo::openxr
