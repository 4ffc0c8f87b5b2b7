#pragma once
// Helpers the Direct3D 11 renderers share: the full-screen quad with its vertex shader, one
// fixed set of pipeline states, a point sampler, texture builders and descriptor helpers.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "compositor/quad_vertex_shader.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::zorq::d3d11_graphics_utility {

namespace d3d = platform::d3d11;
using platform::RefPtr;
using platform::dxgi::Format;

// Throws a standard exception for a failed result; success codes pass.
void ThrowIfFailed(platform::dxgi::HResult hr);

// Every buffer size the renderers create is rounded up to 256 bytes.
std::uint32_t GetBufferAlignment(std::uint32_t size);

// The typed format through which the renderers view an application texture of a typeless format.
struct TypedViewFormatRow {
    Format stored, viewed;
};
inline constexpr TypedViewFormatRow kTypedViewFormats[] = {
    {Format::R16G16B16A16Typeless, Format::R16G16B16A16Float},
    {Format::R10G10B10A2Typeless, Format::R10G10B10A2Unorm},
    {Format::R8G8B8A8Typeless, Format::R8G8B8A8Unorm},
    {Format::B8G8R8A8Typeless, Format::B8G8R8A8Unorm},
};
// `format` itself when it is not one of the typeless formats above.
Format TypedViewFormat(Format format);

// Bytes per texel of the formats the renderers use; "Unexpected Texture format." otherwise.
std::uint32_t GetFormatByteCount(Format format);

std::vector<d3d::InputElementDesc> GetPosition2dInputLayout();
d3d::ShaderResourceViewDesc GetShaderResourceViewDesc(Format format);
d3d::Texture2DDesc GetTextureDesc(std::uint32_t width, std::uint32_t height, Format format);

// The six quad vertices as float2, drawn as a triangle list.
inline constexpr float kQuadVertices[12] = {1, -1, -1, -1, -1, 1, -1, 1, 1, 1, 1, -1};

class QuadBuffer {
public:
    static constexpr std::uint32_t kStride = 8;
    explicit QuadBuffer(d3d::Device* device);
    void Bind();
    d3d::Buffer* Buffer() const { return buffer_.get(); }

private:
    d3d::Device* device_;
    RefPtr<d3d::Buffer> buffer_;
};

struct CompileVertexShader {
    d3d::Device* device;
    const void* bytecode;
    std::size_t length;
    std::vector<d3d::InputElementDesc> elements;

    void Create(RefPtr<d3d::VertexShader>& shader, RefPtr<d3d::InputLayout>& layout) const;
};

// The built-in quad vertex shader, compiled from HLSL; throws std::runtime_error as CompileHlsl.
class QuadVertexShader {
public:
    explicit QuadVertexShader(d3d::Device* device);
    ~QuadVertexShader();
    void Bind(QuadBuffer& quad);

private:
    d3d::Device* device_;
    RefPtr<d3d::VertexShader> shader_;
    RefPtr<d3d::InputLayout> layout_;
};

class RenderPipelineState {
public:
    explicit RenderPipelineState(d3d::Device* device);
    void Bind();

private:
    d3d::Device* device_;
    RefPtr<d3d::RasterizerState> rasterizer_;
    RefPtr<d3d::BlendState> blend_;
    RefPtr<d3d::DepthStencilState> depthStencil_;
};

void CreateSamplerState(d3d::Device* device, RefPtr<d3d::SamplerState>& sampler);

struct RenderTargetTexture {
    RefPtr<d3d::Texture2D> texture;
    RefPtr<d3d::ShaderResourceView> shaderResourceView;
    RefPtr<d3d::RenderTargetView> renderTargetView;
    RefPtr<d3d::UnorderedAccessView> unorderedAccessView;  // null unless requested
};

struct ReadonlyTexture {
    RefPtr<d3d::Texture2D> texture;
    RefPtr<d3d::ShaderResourceView> shaderResourceView;
};

struct ReadonlyTextureBuilder {
    d3d::Device* device;
    std::int32_t width;
    std::int32_t height;
    Format format;
    bool withUnorderedAccess = false;

    // A black texture the renderer draws into.
    std::unique_ptr<RenderTargetTexture> Build() const;
    // A texture holding `texels` (width x height, rows tightly packed), e.g. a look-up table.
    std::unique_ptr<ReadonlyTexture> Build(const void* texels) const;
};

void SetViewport(d3d::Device* device, std::int32_t width, std::int32_t height);

// The per-pass profiling hook; measuring is switched off, so scopes record nothing.
class PassProfiler {
public:
    struct Scope {};
    explicit PassProfiler(d3d::Device* device) : device_(device) {}
    Scope BeginScope(std::string_view qualifiedPassName);

private:
    d3d::Device* device_;
};

}  // namespace vaxo::zorq::d3d11_graphics_utility
