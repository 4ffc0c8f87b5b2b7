#pragma once
// The CPU pipeline behind the software Direct3D layers. A "shader" is a token naming a
// registered C++ function; "compiling" a source text looks the token up for the target stage.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d11/dxgi_format.hpp"

namespace vaxo::platform::gpu {

using dxgi::Float4;

// A 2D texel array of one format: what views give the shaders.
class TexelSurface {
public:
    TexelSurface() = default;
    TexelSurface(std::byte* data, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
                 dxgi::Format format)
        : data_(data), width_(width), height_(height), rowPitch_(rowPitch), format_(format) {}

    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    dxgi::Format Format() const { return format_; }
    // Out-of-range coordinates read 0 and drop writes, as on the real pipeline.
    Float4 Load(std::int64_t x, std::int64_t y) const;
    void Store(std::int64_t x, std::int64_t y, const Float4& value) const;

private:
    std::byte* data_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0, rowPitch_ = 0;
    dxgi::Format format_ = dxgi::Format::Unknown;
};

enum class AddressMode { Clamp, Wrap };
struct SamplerSettings {
    bool linear = false;
    AddressMode address = AddressMode::Clamp;
};
Float4 Sample(const SamplerSettings& sampler, const TexelSurface& surface, float u, float v);

// What a shader sees: the bound resources of its stage, by slot.
struct ShaderBindings {
    std::vector<std::optional<TexelSurface>> resources;
    std::vector<std::optional<TexelSurface>> unorderedAccess;
    std::vector<std::span<const std::byte>> constants;
    std::vector<std::optional<SamplerSettings>> samplers;
};

inline constexpr std::size_t kMaxVaryings = 4;
struct Varyings {
    std::array<Float4, kMaxVaryings> values{};
};
struct VertexOutput {
    Float4 position;
    Varyings varyings;
};

using VertexShaderFn = std::function<VertexOutput(std::span<const float> attributes, const ShaderBindings&)>;
using PixelShaderFn = std::function<Float4(const Float4& position, const Varyings&, const ShaderBindings&)>;
using ComputeShaderFn = std::function<void(std::array<std::uint32_t, 3> groupId, const ShaderBindings&)>;

enum class ShaderStage { Vertex, Pixel, Compute };

struct ShaderFunction {
    ShaderStage stage = ShaderStage::Vertex;
    VertexShaderFn vertex;
    PixelShaderFn pixel;
    ComputeShaderFn compute;
};

// Registering a token again replaces its function.
void RegisterShader(std::string token, ShaderFunction function);
std::optional<ShaderFunction> FindShader(std::string_view token);

struct CompileResult {
    bool ok = false;
    std::vector<std::byte> bytecode;
    std::string errors;
};
// target "vs_5_0", "ps_5_0" or "cs_5_0"; the source is the token of a registered shader.
CompileResult CompileShader(std::string_view source, std::string_view entryPoint, std::string_view target);
// The token inside bytecode made by CompileShader; empty when it is not such bytecode.
std::string BytecodeToken(std::span<const std::byte> bytecode);

struct ViewportRect {
    float x = 0, y = 0, width = 0, height = 0;
};
struct ScissorRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

enum class BlendFactor { Zero, One, SrcAlpha, InvSrcAlpha };
struct BlendSettings {
    bool enabled = false;
    BlendFactor srcColor = BlendFactor::One, dstColor = BlendFactor::Zero;
    BlendFactor srcAlpha = BlendFactor::One, dstAlpha = BlendFactor::Zero;
    std::uint8_t writeMask = 0x0F;
};

// One vertex attribute: float components read from `offset` bytes into each vertex.
struct VertexAttribute {
    std::uint32_t offset = 0;
    std::uint32_t components = 0;
};

struct TriangleDraw {
    std::span<const std::byte> vertexData;
    std::uint32_t stride = 0;
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::vector<VertexAttribute> attributes;
    VertexShaderFn vertexShader;
    PixelShaderFn pixelShader;
    const ShaderBindings* vertexBindings = nullptr;
    const ShaderBindings* pixelBindings = nullptr;
    ViewportRect viewport;
    std::optional<ScissorRect> scissor;
    TexelSurface target;
    BlendSettings blend;
};

// Rasterises a triangle list into the target with pixel-centre sampling and the top-left rule.
void DrawTriangles(const TriangleDraw& draw);

// Runs the compute function once per thread group, x fastest.
void DispatchGroups(const ComputeShaderFn& shader, const ShaderBindings& bindings, std::uint32_t x,
                    std::uint32_t y, std::uint32_t z);

}  // namespace vaxo::platform::gpu
