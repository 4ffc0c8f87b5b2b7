/*
 * Builds the Direct3D 12 objects needed to run shader passes and records those passes into a
 * command list. PipelineStateManager turns shader stage descriptions into pipelines stored under
 * integer ids; an id then yields descriptor heaps through AllocateDescriptors and commands through
 * RecordPass. CommandContext supplies the list: Reset opens it with a pipeline state, and
 * ExecuteAndWait submits it and blocks until the GPU is done. Graphics passes draw one shared
 * quad, while compute passes dispatch thread groups. Failed API calls surface as exceptions.
 */
#include "compositor/d3d12_graphics_utility.hpp"

#include <cstring>
#include <stdexcept>

#include "compositor/hlsl_bytecode.hpp"
#include "compositor/quad_vertex_shader.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::d3d12_graphics_utility {
namespace {

using chrome_tracing_profiler::TraceScope;

// Six x,y pairs forming two triangles, (1,-1) (-1,-1) (-1,1) and (-1,1) (1,1) (1,-1), which
// together cover clip space from -1 to 1 on both axes.
constexpr float kQuadVertices[12] = {1, -1, -1, -1, -1, 1, -1, 1, 1, 1, 1, -1};

// One constant-buffer view at b0 for a stage that declares no ranges of its own.
const d3d::DescriptorRange1 kConstantBufferRange{d3d::DescriptorRangeType::Cbv, 1, 0, 0, d3d::kRangeFlagNone,
                                                 d3d::kDescriptorRangeOffsetAppend};

// Bound as a static sampler at s0, so it takes no descriptor heap slot. Clamping keeps coordinates
// outside 0 to 1 on the edge texel, which leaves the border colour without effect.
d3d::StaticSamplerDesc PointClampSampler() {
    d3d::StaticSamplerDesc s;
    s.filter = d3d::Filter::MinMagMipPoint;
    s.addressU = s.addressV = s.addressW = d3d::TextureAddressMode::Clamp;
    s.comparisonFunc = d3d::ComparisonFunc::Always;
    s.borderColor = d3d::StaticBorderColor::TransparentBlack;
    s.shaderRegister = 0;
    s.registerSpace = 0;
    s.shaderVisibility = d3d::ShaderVisibility::Pixel;
    return s;
}

// The result points into the caller's vector instead of copying it, so the ranges must stay alive
// and unchanged until the root signature has been serialised.
d3d::RootParameter1 Table(const std::vector<d3d::DescriptorRange1>& ranges, d3d::ShaderVisibility visibility) {
    return {d3d::RootParameterType::DescriptorTable, static_cast<std::uint32_t>(ranges.size()), ranges.data(),
            visibility};
}

}  // namespace

// Converts a failing HRESULT into an exception. The text is fixed, so the code itself does not
// reach the handler.
void ThrowIfFailed(platform::dxgi::HResult hr) {
    TraceScope scope("ThrowIfFailed");
    if (platform::dxgi::Failed(hr)) throw std::runtime_error("Error");
}

// Direct3D 12 creates a command list in the recording state, so it is closed at once; that lets
// the first use start with Reset like later ones. The queue pointer is kept as given and is used
// again by ExecuteAndWait.
CommandContext::CommandContext(d3d::Device* device, d3d::CommandQueue* queue) : queue_(queue) {
    TraceScope scope("CommandContext::", "CommandContext");
    ThrowIfFailed(device->CreateCommandAllocator(d3d::CommandListType::Direct, allocator_));
    ThrowIfFailed(device->CreateCommandList(0, d3d::CommandListType::Direct, allocator_.get(), nullptr, list_));
    ThrowIfFailed(list_->Close());
    ThrowIfFailed(device->CreateFence(0, d3d::FenceFlag::None, fence_));
}

// The allocator may only be reset once the GPU has finished the commands stored in it, which holds
// after ExecuteAndWait has returned. It is reset before the list because the list starts recording
// into that memory straight away. The state passed here is the one that RecordPass relies on.
void CommandContext::Reset(d3d::PipelineState* state) {
    TraceScope scope("CommandContext::", "Reset");
    ThrowIfFailed(allocator_->Reset());
    ThrowIfFailed(list_->Reset(allocator_.get(), state));
}

// Submits the recorded commands and blocks the calling thread until they have completed. The list
// must be open on entry and is closed on return, ready for Reset.
void CommandContext::ExecuteAndWait() {
    TraceScope scope("CommandContext::", "ExecuteAndWait");
    ThrowIfFailed(list_->Close());
    d3d::GraphicsCommandList* lists[] = {list_.get()};
    queue_->ExecuteCommandLists(1, lists);
    // Raising the value before signalling gives each submission its own number: if the last one
    // signalled 4, this one signals 5 and waits for 5, so an older completion cannot be mistaken
    // for it.
    ++fenceValue_;
    ThrowIfFailed(queue_->Signal(fence_.get(), fenceValue_));
    // The GPU may already have passed the signal, in which case no event is needed.
    if (fence_->GetCompletedValue() != fenceValue_) {
        ThrowIfFailed(fence_->SetEventOnCompletion(fenceValue_, &event_));
        event_.Wait();
    }
}

// Keeps the vertices in an upload heap, which the CPU can write directly, so no copy commands or
// fence are needed. Resources in such a heap must be created in the generic read state.
D3d12QuadBuffer::D3d12QuadBuffer(d3d::Device* device, std::uint32_t nodeMask) {
    TraceScope scope("D3d12QuadBuffer::", "D3d12QuadBuffer");
    d3d::ResourceDesc desc;
    desc.dimension = d3d::ResourceDimension::Buffer;
    desc.width = sizeof kQuadVertices;
    desc.layout = d3d::TextureLayout::RowMajor;
    const d3d::HeapProperties heap{d3d::HeapType::Upload, nodeMask, nodeMask};
    ThrowIfFailed(device->CreateCommittedResource(heap, 0, desc, d3d::kStateGenericRead, nullptr, buffer));
    void* mapped = nullptr;
    // An empty read range tells the driver that the CPU will not read the old contents. The null
    // range given to Unmap means that the whole buffer may have been written.
    const d3d::Range nothingRead{0, 0};
    ThrowIfFailed(buffer->Map(0, &nothingRead, &mapped));
    std::memcpy(mapped, kQuadVertices, sizeof kQuadVertices);
    buffer->Unmap(0, nullptr);
    // Twelve floats make 48 bytes, and a stride of 8 bytes is one x,y pair, giving the six
    // vertices that RecordPass draws.
    view = {buffer->GetGPUVirtualAddress(), sizeof kQuadVertices, 8};
}

PipelineStateManager::PipelineStateManager(d3d::Device* device, std::uint32_t nodeMask, RenderArea renderArea)
    : device_(device), nodeMask_(nodeMask), renderArea_(renderArea), quad_(device, nodeMask) {
    TraceScope scope("PipelineStateManager::", "PipelineStateManager");
}

// Copies the parameters into the version 1.0 structures, serialises them and creates the signature
// from the resulting blob. Only descriptor table data is carried over, so each parameter is
// expected to come from Table.
RefPtr<d3d::RootSignature> PipelineStateManager::CreateRootSignature(
    const std::vector<d3d::RootParameter1>& parameters, const std::vector<d3d::StaticSamplerDesc>& samplers) const {
    TraceScope scope("PipelineStateManager::", "CreateRootSignature");
    // Serialised at version 1.0: the 1.1 description loses its range flags.
    std::vector<std::vector<d3d::DescriptorRange>> ranges;
    std::vector<d3d::RootParameter> converted;
    // The ranges are filled completely before a second loop takes pointers to them, because
    // push_back can move a vector's elements. The outer vector must also live until serialisation,
    // since the description only refers to its contents.
    for (const auto& p : parameters) {
        auto& r = ranges.emplace_back();
        for (std::uint32_t i = 0; i < p.numDescriptorRanges; ++i) {
            const auto& in = p.descriptorRanges[i];
            r.push_back({in.rangeType, in.numDescriptors, in.baseShaderRegister, in.registerSpace,
                         in.offsetInDescriptorsFromTableStart});
        }
    }
    for (std::size_t i = 0; i < parameters.size(); ++i)
        converted.push_back({parameters[i].parameterType, static_cast<std::uint32_t>(ranges[i].size()),
                             ranges[i].data(), parameters[i].shaderVisibility});
    // The input assembler flag is required by graphics pipelines that have a vertex input layout.
    // Compute pipelines get it as well, as they share this method.
    const d3d::RootSignatureDesc desc{static_cast<std::uint32_t>(converted.size()), converted.data(),
                                      static_cast<std::uint32_t>(samplers.size()), samplers.data(),
                                      d3d::kAllowInputAssemblerInputLayout};
    RefPtr<d3d::Blob> blob, error;
    // On failure the serialiser may supply a readable message in the error blob. If there is none,
    // the exception text is just the newline.
    if (platform::dxgi::Failed(d3d::SerializeRootSignature(desc, d3d::RootSignatureVersion::V1_0, blob, error))) {
        throw std::runtime_error("\n" + std::string(error ? static_cast<const char*>(error->GetBufferPointer()) : ""));
    }
    RefPtr<d3d::RootSignature> signature;
    ThrowIfFailed(device_->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), signature));
    return signature;
}

// Creates a pipeline with a single descriptor table at root parameter 0, the index at which
// RecordPass binds computeTable, and with no static samplers. Returns the id that the other
// methods take.
std::int32_t PipelineStateManager::CreateComputePipeline(const ShaderStageDesc& compute) {
    TraceScope scope("PipelineStateManager::", "CreateComputePipeline");
    Pipeline p;
    p.rootSignature = CreateRootSignature({Table(compute.ranges, d3d::ShaderVisibility::All)}, {});
    d3d::ComputePipelineStateDesc desc;
    desc.rootSignature = p.rootSignature.get();
    desc.cs = compute.Bytecode();
    desc.nodeMask = 0;
    ThrowIfFailed(device_->CreateComputePipelineState(desc, p.state));
    p.table0Count = compute.descriptorCount;
    p.type = d3d::PipelineType::Compute;
    // The entry is stored under the current id before the counter moves on, so the returned number
    // is the key just used. The copy in the map keeps references to both the state and its root
    // signature.
    pipelines_[nextId_] = p;
    return nextId_++;
}

// Creates a pipeline whose root parameters, when present, are in a fixed order: 0 is the vertex
// table and 1 is the pixel table. AllocateDescriptors and RecordPass depend on that order.
std::int32_t PipelineStateManager::CreateGraphicsPipeline(const VertexStageDesc& vertex, const ShaderStageDesc& pixel,
                                                          Format renderTargetFormat) {
    TraceScope scope("PipelineStateManager::", "CreateGraphicsPipeline");
    // Stands in for a stage without ranges when the other stage has some. With pixel ranges only,
    // parameter 0 still exists and the pixel table stays at index 1. It is a named local because
    // the parameters point into it until CreateRootSignature returns.
    const std::vector<d3d::DescriptorRange1> substitute{kConstantBufferRange};
    std::vector<d3d::RootParameter1> parameters;
    // When neither stage declares ranges, the signature has no root parameters and holds just the
    // static sampler.
    if (!vertex.ranges.empty() || !pixel.ranges.empty()) {
        parameters.push_back(
            Table(vertex.ranges.empty() ? substitute : vertex.ranges, d3d::ShaderVisibility::Vertex));
        parameters.push_back(Table(pixel.ranges.empty() ? substitute : pixel.ranges, d3d::ShaderVisibility::Pixel));
    }
    Pipeline p;
    p.rootSignature = CreateRootSignature(parameters, {PointClampSampler()});
    d3d::GraphicsPipelineStateDesc desc = GetGraphicsPipelineStateDesc(nodeMask_);
    desc.rootSignature = p.rootSignature.get();
    desc.vs = vertex.Bytecode();
    desc.inputLayout = vertex.InputLayout();
    desc.ps = pixel.Bytecode();
    // Replaces the default format from the helper; it has to match the format of the view bound as
    // render target when the pass runs.
    desc.rtvFormats[0] = renderTargetFormat;
    ThrowIfFailed(device_->CreateGraphicsPipelineState(desc, p.state));
    // These counts, not the ranges, later decide the heap size and which tables are bound. A stage
    // that received the substitute range with a count of 0 therefore gets no table.
    p.table0Count = vertex.descriptorCount;
    p.table1Count = pixel.descriptorCount;
    p.type = d3d::PipelineType::Graphics;
    pipelines_[nextId_] = p;
    return nextId_++;
}

// Shared lookup for the methods that take an id. An id not handed out by this manager throws
// instead of creating an empty entry.
const PipelineStateManager::Pipeline& PipelineStateManager::Find(std::int32_t id) const {
    const auto it = pipelines_.find(id);
    if (it == pipelines_.end()) throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

d3d::PipelineState* PipelineStateManager::GetPipelineState(std::int32_t id) const {
    TraceScope scope("PipelineStateManager::", "GetPipelineState");
    return Find(id).state.get();
}

// Creates the heaps for one pass of the given pipeline and works out where each table starts. No
// views are written here: the caller must create them at the returned CPU handles before the pass
// is executed.
std::unique_ptr<PassDescriptors> PipelineStateManager::AllocateDescriptors(std::int32_t id) const {
    TraceScope scope("PipelineStateManager::", "AllocateDescriptors");
    const Pipeline& p = Find(id);
    auto pass = std::make_unique<PassDescriptors>();
    // One heap serves both stages, vertex descriptors first. At least one descriptor is requested
    // even when both counts are 0, so that RecordPass has a heap to set.
    const d3d::DescriptorHeapDesc heapDesc{d3d::DescriptorHeapType::CbvSrvUav,
                                           std::max(1u, p.table0Count + p.table1Count),
                                           d3d::kDescriptorHeapShaderVisible, nodeMask_};
    ThrowIfFailed(device_->CreateDescriptorHeap(heapDesc, pass->cbvSrvUavHeap));
    const auto cpu = pass->cbvSrvUavHeap->GetCPUDescriptorHandleForHeapStart();
    const auto gpu = pass->cbvSrvUavHeap->GetGPUDescriptorHandleForHeapStart();
    const std::uint32_t increment = device_->GetDescriptorHandleIncrementSize(d3d::DescriptorHeapType::CbvSrvUav);
    switch (p.type) {
        case d3d::PipelineType::Graphics: {
            if (p.table0Count != 0) pass->table0 = DescriptorTable{cpu, gpu};
            // The pixel table begins right after the vertex descriptors. With 2 vertex descriptors
            // and an increment of 32, it starts 64 bytes past the heap start; with none, it starts
            // at the heap start itself.
            if (p.table1Count != 0)
                pass->table1 = DescriptorTable{{cpu.ptr + std::size_t(p.table0Count) * increment},
                                               {gpu.ptr + std::uint64_t(p.table0Count) * increment}};
            // Render target views need a heap type of their own, and that type cannot be shader
            // visible.
            const d3d::DescriptorHeapDesc rtvDesc{d3d::DescriptorHeapType::Rtv, 1, d3d::kDescriptorHeapNone,
                                                  nodeMask_};
            ThrowIfFailed(device_->CreateDescriptorHeap(rtvDesc, pass->rtvHeap));
            pass->rtvHandle = pass->rtvHeap->GetCPUDescriptorHandleForHeapStart();
            pass->renderArea = renderArea_;
            return pass;
        }
        case d3d::PipelineType::Compute:
            if (p.table0Count != 0) pass->computeTable = DescriptorTable{cpu, gpu};
            return pass;
    }
    throw std::runtime_error("Unexpected pipeline type.");
}

// Records one complete pass. The list must be open and already hold this pipeline's state, for
// example from CommandContext::Reset with GetPipelineState(id), because only the root signature is
// set here. The pass must stay alive until the GPU has finished, as the commands use its heaps.
void PipelineStateManager::RecordPass(d3d::GraphicsCommandList* list, std::int32_t id,
                                      const PassDescriptors& pass) const {
    TraceScope scope("PipelineStateManager::", "RecordPass");
    const Pipeline& p = Find(id);
    // Moves each listed resource from the common state to the one the pass needs, and with false
    // back again. Resources must therefore be in the common state on entry, and are left in it
    // afterwards for the next pass.
    auto transition = [&](bool forward) {
        for (const auto& b : pass.barriers) {
            const d3d::ResourceBarrier barrier{b.resource, 0xffffffffu, forward ? d3d::kStateCommon : b.state,
                                               forward ? b.state : d3d::kStateCommon};
            list->ResourceBarrier(1, &barrier);
        }
    };
    transition(true);
    d3d::DescriptorHeap* heaps[] = {pass.cbvSrvUavHeap.get()};
    switch (p.type) {
        case d3d::PipelineType::Graphics: {
            // The order matters: a table can only be set against the current root signature, and
            // its handle must point into the heap that is currently set.
            list->SetGraphicsRootSignature(p.rootSignature.get());
            list->SetDescriptorHeaps(1, heaps);
            if (pass.table0) list->SetGraphicsRootDescriptorTable(0, pass.table0->gpu);
            if (pass.table1) list->SetGraphicsRootDescriptorTable(1, pass.table1->gpu);
            list->OMSetRenderTargets(1, &pass.rtvHandle, false, nullptr);
            list->IASetPrimitiveTopology(d3d::PrimitiveTopology::TriangleList);
            // A pass may carry its own area; without one, the manager's area applies.
            const RenderArea area = pass.renderArea.value_or(renderArea_);
            const d3d::Viewport viewport{float(area.x), float(area.y), float(area.width), float(area.height), 0, 1};
            list->RSSetViewports(1, &viewport);
            // A scissor rectangle holds edges, not a size: x 960 with width 960 gives a right edge
            // of 1920.
            const d3d::Rect scissor{area.x, area.y, area.x + area.width, area.y + area.height};
            list->RSSetScissorRects(1, &scissor);
            list->IASetVertexBuffers(0, 1, &quad_.view);
            list->DrawInstanced(6, 1, 0, 0);
            break;
        }
        case d3d::PipelineType::Compute:
            list->SetComputeRootSignature(p.rootSignature.get());
            list->SetDescriptorHeaps(1, heaps);
            if (pass.computeTable) list->SetComputeRootDescriptorTable(0, pass.computeTable->gpu);
            list->Dispatch(pass.groupsX, pass.groupsY, pass.groupsZ);
            break;
        default: throw std::runtime_error("Unexpected pipeline type.");
    }
    transition(false);
}

// Gives the fixed state shared by the graphics pipelines: alpha blending, no culling, no depth or
// stencil test and one render target. The caller still has to add the root signature, shaders and
// input layout.
d3d::GraphicsPipelineStateDesc GetGraphicsPipelineStateDesc(std::uint32_t nodeMask) {
    TraceScope scope("GetGraphicsPipelineStateDesc");
    d3d::GraphicsPipelineStateDesc desc;
    auto& rt = desc.blendState.renderTarget[0];
    rt.blendEnable = true;
    rt.logicOpEnable = false;
    // Colour becomes source * alpha + target * (1 - alpha). A source of 1.0 with alpha 0.25 over a
    // target of 0.5 gives 0.25 + 0.375 = 0.625.
    rt.srcBlend = d3d::Blend::SrcAlpha;
    rt.destBlend = d3d::Blend::InvSrcAlpha;
    rt.blendOp = d3d::BlendOp::Add;
    // Alpha adds up as coverage instead: source alpha 0.25 over an opaque target gives 0.25 + 0.75
    // = 1, so an opaque target stays opaque.
    rt.srcBlendAlpha = d3d::Blend::One;
    rt.destBlendAlpha = d3d::Blend::InvSrcAlpha;
    rt.blendOpAlpha = d3d::BlendOp::Add;
    rt.renderTargetWriteMask = 0x0F;
    desc.sampleMask = 0xffffffffu;
    desc.rasterizerState.fillMode = d3d::FillMode::Solid;
    // With culling off, the winding of the quad's triangles does not matter.
    desc.rasterizerState.cullMode = d3d::CullMode::None;
    desc.rasterizerState.frontCounterClockwise = false;
    desc.rasterizerState.depthClipEnable = true;
    // Depth testing is off, so the write and compare settings below have no effect and no depth
    // format is needed.
    desc.depthStencilState.depthEnable = false;
    desc.depthStencilState.depthWriteAll = true;
    desc.depthStencilState.depthFunc = d3d::ComparisonFunc::Always;
    desc.depthStencilState.stencilEnable = false;
    desc.primitiveTopologyType = d3d::PrimitiveTopologyType::Triangle;
    desc.numRenderTargets = 1;
    desc.rtvFormats[0] = Format::R8G8B8A8Unorm;
    desc.dsvFormat = Format::Unknown;
    desc.sampleDesc = {1, 0};
    desc.nodeMask = nodeMask;
    return desc;
}

// Describes a 2D texture that can be a render target as well as an unordered access view, so the
// format has to support both uses.
d3d::ResourceDesc GetTextureDesc(std::uint32_t width, std::uint32_t height, Format format) {
    TraceScope scope("GetTextureDesc");
    d3d::ResourceDesc desc;
    desc.dimension = d3d::ResourceDimension::Texture2D;
    desc.alignment = 0;
    desc.width = width;
    desc.height = height;
    desc.depthOrArraySize = 1;
    // Zero asks Direct3D for the full mip chain, so 1024 by 512 gives 11 levels. The views
    // described below address level 0 only.
    desc.mipLevels = 0;
    desc.format = format;
    desc.sampleDesc = {1, 0};
    desc.layout = d3d::TextureLayout::Unknown;
    desc.flags = d3d::kAllowRenderTarget | d3d::kAllowUnorderedAccess;
    return desc;
}

// Exposes only the top mip level, so sampling never reaches the smaller ones.
d3d::ShaderResourceViewDesc GetShaderResourceViewDesc(Format format) {
    TraceScope scope("GetShaderResourceViewDesc");
    d3d::ShaderResourceViewDesc desc;
    desc.format = format;
    desc.viewDimension = d3d::SrvDimension::Texture2D;
    desc.shader4ComponentMapping = d3d::kDefaultShader4ComponentMapping;
    desc.mostDetailedMip = 0;
    desc.mipLevels = 1;
    desc.planeSlice = 0;
    desc.resourceMinLodClamp = 0;
    return desc;
}

d3d::UnorderedAccessViewDesc GetUnorderedAccessViewDesc(Format format) {
    TraceScope scope("GetUnorderedAccessViewDesc");
    return {format, d3d::UavDimension::Texture2D, 0, 0};
}

// Describes a vertex stage without descriptors, so in a pipeline using it the pixel table begins
// at the heap start. The single two-float POSITION element matches the 8-byte stride of the quad
// buffer.
VertexStageDesc CompileQuadVertexShader() {
    TraceScope scope("CompileQuadVertexShader");
    VertexStageDesc desc;
    desc.bytecode = graphics_utility::CompileHlsl(graphics_utility::kQuadVertexShaderHlsl, "quad_vs", "vs_5_0");
    desc.inputElements = {{"POSITION", 0, Format::R32G32Float, 0, 0, d3d::InputClassification::PerVertexData, 0}};
    desc.descriptorCount = 0;
    return desc;
}

}  // namespace vaxo::zorq::d3d12_graphics_utility
