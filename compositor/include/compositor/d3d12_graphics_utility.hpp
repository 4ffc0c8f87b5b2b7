#pragma once
// Helpers the Direct3D 12 renderers share: every pass is one small command list, recorded,
// executed on the application's queue and waited for; pipeline states with their root
// signatures live under small integer ids; each pass gets its own descriptor heaps.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "compositor/quad_vertex_shader.hpp"
#include "compositor/typed_view_formats.hpp"
#include "platform/d3d12/d3d12.hpp"

namespace vaxo::zorq::d3d12_graphics_utility {

namespace d3d = platform::d3d12;
using platform::RefPtr;
using platform::dxgi::Format;

// Throws std::runtime_error "Error" for a failed result.
void ThrowIfFailed(platform::dxgi::HResult hr);

class CommandContext {
public:
    CommandContext(d3d::Device* device, d3d::CommandQueue* queue);
    void Reset(d3d::PipelineState* state);
    void ExecuteAndWait();
    d3d::GraphicsCommandList* List() const { return list_.get(); }
    std::uint64_t FenceValue() const { return fenceValue_; }

private:
    d3d::CommandQueue* queue_;
    RefPtr<d3d::GraphicsCommandList> list_;
    RefPtr<d3d::CommandAllocator> allocator_;
    RefPtr<d3d::Fence> fence_;
    std::uint64_t fenceValue_ = 0;
    d3d::FenceEvent event_;
};

struct D3d12QuadBuffer {
    D3d12QuadBuffer(d3d::Device* device, std::uint32_t nodeMask);
    d3d::VertexBufferView view;
    RefPtr<d3d::Resource> buffer;
};

struct ShaderStageDesc {
    std::vector<std::byte> bytecode;
    std::vector<d3d::DescriptorRange1> ranges;
    std::uint32_t descriptorCount = 0;
    d3d::ShaderBytecode Bytecode() const { return {bytecode.data(), bytecode.size()}; }
};

struct VertexStageDesc : ShaderStageDesc {
    std::vector<d3d::InputElementDesc> inputElements;
    d3d::InputLayoutDesc InputLayout() const {
        return {inputElements.data(), static_cast<std::uint32_t>(inputElements.size())};
    }
};

struct RenderArea {
    std::int32_t width = 0, height = 0, x = 0, y = 0;
};

struct DescriptorTable {
    d3d::CpuDescriptorHandle cpu;
    d3d::GpuDescriptorHandle gpu;
};

struct BarrierEntry {
    d3d::Resource* resource;
    std::uint32_t state;
};

// The heaps and tables of one pass; the caller fills the descriptors, group counts and barriers.
struct PassDescriptors {
    RefPtr<d3d::DescriptorHeap> cbvSrvUavHeap;
    RefPtr<d3d::DescriptorHeap> rtvHeap;
    d3d::CpuDescriptorHandle rtvHandle;
    std::optional<DescriptorTable> table0, table1;
    std::optional<RenderArea> renderArea;
    std::optional<DescriptorTable> computeTable;
    std::uint32_t groupsX = 0, groupsY = 0, groupsZ = 0;
    std::vector<BarrierEntry> barriers;
};

class PipelineStateManager {
public:
    PipelineStateManager(d3d::Device* device, std::uint32_t nodeMask, RenderArea renderArea);

    std::int32_t CreateComputePipeline(const ShaderStageDesc& compute);
    std::int32_t CreateGraphicsPipeline(const VertexStageDesc& vertex, const ShaderStageDesc& pixel,
                                        Format renderTargetFormat);
    // Unknown ids throw std::out_of_range "invalid map<K, T> key".
    d3d::PipelineState* GetPipelineState(std::int32_t id) const;
    std::unique_ptr<PassDescriptors> AllocateDescriptors(std::int32_t id) const;
    void RecordPass(d3d::GraphicsCommandList* list, std::int32_t id, const PassDescriptors& pass) const;

private:
    struct Pipeline {
        RefPtr<d3d::PipelineState> state;
        RefPtr<d3d::RootSignature> rootSignature;
        std::uint32_t table0Count = 0, table1Count = 0;
        d3d::PipelineType type = d3d::PipelineType::Graphics;
    };
    const Pipeline& Find(std::int32_t id) const;
    RefPtr<d3d::RootSignature> CreateRootSignature(const std::vector<d3d::RootParameter1>& parameters,
                                                   const std::vector<d3d::StaticSamplerDesc>& samplers) const;

    d3d::Device* device_;
    std::uint32_t nodeMask_;
    std::int32_t nextId_ = 0;
    std::map<std::int32_t, Pipeline> pipelines_;
    RenderArea renderArea_;
    D3d12QuadBuffer quad_;
};

d3d::GraphicsPipelineStateDesc GetGraphicsPipelineStateDesc(std::uint32_t nodeMask);
d3d::ResourceDesc GetTextureDesc(std::uint32_t width, std::uint32_t height, Format format);
d3d::ShaderResourceViewDesc GetShaderResourceViewDesc(Format format);
d3d::UnorderedAccessViewDesc GetUnorderedAccessViewDesc(Format format);
// The renderers read and draw a typeless resource through its typed member (kTypedViewFormats).
using zorq::TypedViewFormat;
// The render-target view of a renderer's target at `at`: a 2D view of mip 0 in the typed member
// of a typeless target's format, a view in the resource's own format otherwise.
void CreateTargetView(d3d::Device* device, d3d::Resource* target, d3d::CpuDescriptorHandle at);
// The built-in quad vertex shader, compiled from HLSL; throws std::runtime_error as CompileHlsl.
VertexStageDesc CompileQuadVertexShader();

}  // namespace vaxo::zorq::d3d12_graphics_utility
