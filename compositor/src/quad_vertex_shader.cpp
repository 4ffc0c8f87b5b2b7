/*
 * Registers a C++ equivalent of the quad vertex shader with the software pipeline, using the
 * shader's source text as the key. Repeated and concurrent calls register it once.
 */
#include "compositor/quad_vertex_shader.hpp"

#include <mutex>
#include <string>

#include "platform/d3d11/software_pipeline.hpp"

namespace vaxo::zorq::graphics_utility {

void RegisterQuadVertexShader() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::gpu::ShaderFunction f;
        f.stage = platform::gpu::ShaderStage::Vertex;
        f.vertex = [](std::span<const float> in, const platform::gpu::ShaderBindings&) {
            platform::gpu::VertexOutput out;
            const float x = in.size() > 0 ? in[0] : 0.0f, y = in.size() > 1 ? in[1] : 0.0f;
            out.position = {x, y, 0.0f, 1.0f};
            // V is flipped because texture rows start at the top: (-1, 1) maps to (0, 0) and (1,
            // -1) to (1, 1).
            out.varyings.values[0] = {(1.0f + x) * 0.5f, 1.0f - (1.0f + y) * 0.5f, 0.0f, 0.0f};
            return out;
        };
        platform::gpu::RegisterShader(std::string(kQuadVertexShaderSource), f);
    });
}

}  // namespace vaxo::zorq::graphics_utility
