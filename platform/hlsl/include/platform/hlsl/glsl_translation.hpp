#pragma once
// SPIR-V made from HLSL, turned into GLSL 4.50 with the register slots the GL layer binds.
// Constant buffers become `uniform vec4 name[n]` arrays so HLSL's packing survives unchanged;
// each (texture, sampler) pair becomes one combined sampler uniform.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/hlsl/hlsl_compiler.hpp"

namespace vaxo::platform::hlsl {

struct ConstantBufferSlot {
    // A buffer of ints only flattens to ivec4 (uint: uvec4); GL takes each through its own call.
    enum class Element { Float, Int, Uint };
    std::uint32_t reg = 0;  // b-register
    std::string uniform;
    std::uint32_t vec4Count = 0;
    Element element = Element::Float;
};
struct SampledTextureSlot {
    std::uint32_t textureReg = 0;                // t-register
    std::optional<std::uint32_t> samplerReg;     // s-register; none for Load()-only textures
    std::string uniform;
};
struct StorageImageSlot {
    std::uint32_t reg = 0;  // u-register
    std::string uniform;
};
struct VertexInput {
    std::uint32_t location = 0;
    std::string semantic;  // upper case with its index, e.g. "TEXCOORD0"
};

struct GlslShader {
    Stage stage = Stage::Vertex;
    std::string source;
    std::vector<ConstantBufferSlot> constantBuffers;
    std::vector<SampledTextureSlot> textures;
    std::vector<StorageImageSlot> images;
    std::vector<VertexInput> inputs;
    // Pixel stage: render target 0 always receives an alpha of exactly 1.
    bool opaqueTarget = false;
};

struct GlslTranslation {
    std::shared_ptr<const GlslShader> shader;  // null on failure
    std::string errors;
};

// Cached by the SPIR-V bytes, so every shader object made from one blob shares the text.
GlslTranslation TranslateToGlsl(std::span<const std::byte> spirv);

}  // namespace vaxo::platform::hlsl
