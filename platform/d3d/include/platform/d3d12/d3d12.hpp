/*
 * Declares a Direct3D 12 style interface in which a Device creates reference-counted objects
 * through out parameters. Description structs borrow the caller's arrays, while the objects made
 * from them hold their own vectors and references. Views are written into descriptor heap slots
 * named by plain numeric handles, and command lists keep closures that run later against one
 * ExecutionState. A typical frame resets a list, records, closes it, hands it to the queue, then
 * signals a fence and waits on it. Device, queue, lists and fences share one DebugRecord for
 * messages and the command log.
 */
#pragma once
// Direct3D 12 on OpenGL 4.5: device, command queue, allocators and command lists, fences,
// committed resources, descriptor heaps, root signatures and pipeline states. Command lists
// record; the queue replays them at ExecuteCommandLists on the device's own GL context,
// checking resource states, root signatures and descriptor heaps like the debug layer, and logs
// what it ran. Pipeline states are made from HLSL bytecode (SPIR-V) and run as GL programs.
#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d11/blob.hpp"
#include "platform/d3d11/vertex_attribute.hpp"
#include "platform/d3d12/resource.hpp"
#include "platform/gl/shared_context.hpp"
#include "platform/hlsl/glsl_translation.hpp"

namespace vaxo::platform::d3d_gl {
class GlProgram;
}

namespace vaxo::platform::d3d12 {

enum class CommandListType { Direct };
enum class DescriptorHeapType { CbvSrvUav, Sampler, Rtv, Dsv };
enum DescriptorHeapFlag : std::uint32_t { kDescriptorHeapNone = 0, kDescriptorHeapShaderVisible = 0x1 };
enum class DescriptorRangeType { Srv, Uav, Cbv, Sampler };
enum class ShaderVisibility { All, Vertex, Pixel };
// Selects which half of a root parameter counts: the ranges for DescriptorTable, the register for
// Cbv.
enum class RootParameterType { DescriptorTable, Cbv };
enum RootSignatureFlag : std::uint32_t {
    kRootSignatureNone = 0,
    kAllowInputAssemblerInputLayout = 0x1,
};
enum class RootSignatureVersion { V1_0, V1_1 };
enum class PrimitiveTopologyType { Undefined, Triangle };
enum class PrimitiveTopology { Undefined, TriangleList };
enum class Filter { MinMagMipPoint, MinMagMipLinear };
enum class TextureAddressMode { Wrap, Clamp };
// Numbered from 0, while Direct3D's own constants start at 1, so convert by name and not by a
// cast.
enum class ComparisonFunc { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StaticBorderColor { TransparentBlack, OpaqueBlack, OpaqueWhite };
enum class Blend { Zero, One, SrcAlpha, InvSrcAlpha };
enum class BlendOp { Add };
enum class LogicOp { Noop };
enum class FillMode { Solid };
enum class CullMode { None, Front, Back };
enum class InputClassification { PerVertexData };
enum class SrvDimension { Texture2D };
enum class UavDimension { Texture2D };
enum class RtvDimension { Texture2D };
enum class PipelineType : std::uint8_t { Compute = 0, Graphics = 1 };
enum class FenceFlag { None };
// As an element's byte offset, this means directly after the previous element in the slot: after
// an R32G32B32A32Float at 0, the next one starts at 16.
inline constexpr std::uint32_t kAppendAlignedElement = 0xffffffffu;
// Starts a range where the previous one in the table ended: ranges of 2 and 3 descriptors begin at
// 0 and 2, and a third would begin at 5.
inline constexpr std::uint32_t kDescriptorRangeOffsetAppend = 0xffffffffu;
// Direct3D's identity swizzle, three bits per channel plus a marker bit: 0 + (1 << 3) + (2 << 6) +
// (3 << 9) + (1 << 12) = 0x1688.
inline constexpr std::uint32_t kDefaultShader4ComponentMapping = 0x1688;

// A number the caller may do arithmetic on: slot i lies i times the heap's increment past the
// start, so slot 3 is start + 3 * increment.
struct CpuDescriptorHandle {
    std::size_t ptr = 0;
};
// A separate type from the CPU handle, so that passing one where the other is wanted does not
// compile.
struct GpuDescriptorHandle {
    std::uint64_t ptr = 0;
};

struct HeapProperties {
    HeapType type = HeapType::Default;
    // Node masks are bit sets of GPUs; bit 0, the value 1, is the first one.
    std::uint32_t creationNodeMask = 1;
    std::uint32_t visibleNodeMask = 1;
};

struct DescriptorHeapDesc {
    DescriptorHeapType type = DescriptorHeapType::CbvSrvUav;
    std::uint32_t numDescriptors = 0;
    std::uint32_t flags = kDescriptorHeapNone;
    std::uint32_t nodeMask = 0;
};

struct DescriptorRange {
    DescriptorRangeType rangeType = DescriptorRangeType::Srv;
    std::uint32_t numDescriptors = 0;
    std::uint32_t baseShaderRegister = 0;
    std::uint32_t registerSpace = 0;
    std::uint32_t offsetInDescriptorsFromTableStart = kDescriptorRangeOffsetAppend;
};
enum DescriptorRangeFlag : std::uint32_t { kRangeFlagNone = 0, kRangeFlagDataStatic = 0x8 };
// Not interchangeable with DescriptorRange in positional initialisers, since the fifth field is
// `flags` here and the table offset there. A fifth value of 0 means offset 0 in that struct, but
// no flags and an appended offset in this one.
struct DescriptorRange1 {
    DescriptorRangeType rangeType = DescriptorRangeType::Srv;
    std::uint32_t numDescriptors = 0;
    std::uint32_t baseShaderRegister = 0;
    std::uint32_t registerSpace = 0;
    std::uint32_t flags = kRangeFlagNone;
    std::uint32_t offsetInDescriptorsFromTableStart = kDescriptorRangeOffsetAppend;
};

// The register of a root constant-buffer view.
struct RootDescriptor {
    std::uint32_t shaderRegister = 0;
    std::uint32_t registerSpace = 0;
};

// Shared by both root signature versions, which differ here in their range type alone.
template <class Range>
struct BasicRootParameter {
    // Written as a table's four fields, so that a root view's register needs no initialiser
    // where a table is meant.
    constexpr BasicRootParameter() = default;
    // `view` comes last with a default, so a table is written with four arguments and a
    // constant-buffer view adds its register as the fifth.
    constexpr BasicRootParameter(RootParameterType type, std::uint32_t rangeCount, const Range* ranges,
                                 ShaderVisibility visibility, RootDescriptor view = {})
        : parameterType(type),
          numDescriptorRanges(rangeCount),
          descriptorRanges(ranges),
          shaderVisibility(visibility),
          descriptor(view) {}

    RootParameterType parameterType = RootParameterType::DescriptorTable;
    std::uint32_t numDescriptorRanges = 0;
    // Borrowed: the array must hold `numDescriptorRanges` entries and stay alive while the
    // description is in use.
    const Range* descriptorRanges = nullptr;
    ShaderVisibility shaderVisibility = ShaderVisibility::All;
    RootDescriptor descriptor;  // for RootParameterType::Cbv
};
using RootParameter = BasicRootParameter<DescriptorRange>;
using RootParameter1 = BasicRootParameter<DescriptorRange1>;

struct StaticSamplerDesc {
    Filter filter = Filter::MinMagMipPoint;
    TextureAddressMode addressU = TextureAddressMode::Clamp, addressV = TextureAddressMode::Clamp,
                       addressW = TextureAddressMode::Clamp;
    float mipLodBias = 0;
    std::uint32_t maxAnisotropy = 0;
    ComparisonFunc comparisonFunc = ComparisonFunc::Always;
    StaticBorderColor borderColor = StaticBorderColor::TransparentBlack;
    // With both limits at 0, sampling is held to the most detailed mip level.
    float minLod = 0, maxLod = 0;
    std::uint32_t shaderRegister = 0;
    std::uint32_t registerSpace = 0;
    // Defaults to the pixel stage, unlike a root parameter, which defaults to All; a sampler read
    // in the vertex stage must set this.
    ShaderVisibility shaderVisibility = ShaderVisibility::Pixel;
};

// Both arrays are borrowed and their lengths come from the counts beside them, so pointer and
// count must be changed together.
template <class Parameter>
struct BasicRootSignatureDesc {
    std::uint32_t numParameters = 0;
    const Parameter* parameters = nullptr;
    std::uint32_t numStaticSamplers = 0;
    const StaticSamplerDesc* staticSamplers = nullptr;
    std::uint32_t flags = kRootSignatureNone;
};
using RootSignatureDesc = BasicRootSignatureDesc<RootParameter>;
using RootSignatureDesc1 = BasicRootSignatureDesc<RootParameter1>;

using platform::Blob;

// Serialises a version 1.0 description; on failure `error` holds the message text.
HResult SerializeRootSignature(const RootSignatureDesc& desc, RootSignatureVersion version, RefPtr<Blob>& blob,
                               RefPtr<Blob>& error);

// A borrowed span of `length` bytes; the null, zero-length default stands for a stage or cache
// that is not supplied.
struct ShaderBytecode {
    const void* bytecode = nullptr;
    std::size_t length = 0;
};

// The name and index together identify a shader input: "TEXCOORD" with index 1 is the HLSL
// semantic TEXCOORD1. The name is a borrowed C string.
struct InputElementDesc {
    const char* semanticName = nullptr;
    std::uint32_t semanticIndex = 0;
    Format format = Format::Unknown;
    std::uint32_t inputSlot = 0;
    std::uint32_t alignedByteOffset = 0;
    InputClassification inputSlotClass = InputClassification::PerVertexData;
    // Direct3D requires 0 here for per-vertex data, the one input class declared.
    std::uint32_t instanceDataStepRate = 0;
};
struct InputLayoutDesc {
    const InputElementDesc* elements = nullptr;
    std::uint32_t numElements = 0;
};

struct RenderTargetBlendDesc {
    bool blendEnable = false;
    bool logicOpEnable = false;
    // One and Zero give source * 1 + destination * 0, a plain overwrite, even if blending is
    // switched on with the other defaults.
    Blend srcBlend = Blend::One, destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One, destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    LogicOp logicOp = LogicOp::Noop;
    // Bits 1, 2, 4 and 8 enable red, green, blue and alpha. The default of 0 writes no channel, so
    // a visible target must set it, for example to 15 for all four.
    std::uint8_t renderTargetWriteMask = 0;
};
struct BlendDesc {
    bool alphaToCoverageEnable = false;
    // While this is false, Direct3D applies entry 0 of `renderTarget` to every target and ignores
    // the others.
    bool independentBlendEnable = false;
    std::array<RenderTargetBlendDesc, 8> renderTarget{};
};
struct RasterizerDesc {
    FillMode fillMode = FillMode::Solid;
    CullMode cullMode = CullMode::Back;
    // False makes clockwise triangles the front faces, so together with the default CullMode::Back
    // the counter-clockwise ones are dropped.
    bool frontCounterClockwise = false;
    std::int32_t depthBias = 0;
    float depthBiasClamp = 0, slopeScaledDepthBias = 0;
    bool depthClipEnable = true, multisampleEnable = false, antialiasedLineEnable = false;
    std::uint32_t forcedSampleCount = 0;
    bool conservativeRaster = false;
};
// Keep is the sole operation, so a stencil test can reject pixels but cannot change stored stencil
// values.
enum class StencilOp { Keep };
struct DepthStencilOpDesc {
    StencilOp stencilFailOp = StencilOp::Keep, stencilDepthFailOp = StencilOp::Keep, stencilPassOp = StencilOp::Keep;
    ComparisonFunc stencilFunc = ComparisonFunc::Always;
};
struct DepthStencilDesc {
    bool depthEnable = false;
    // Takes effect when `depthEnable` is true; in Direct3D, a disabled depth test also stops depth
    // writes.
    bool depthWriteAll = true;
    ComparisonFunc depthFunc = ComparisonFunc::Always;
    bool stencilEnable = false;
    DepthStencilOpDesc frontFace, backFace;
};

class RootSignature;

// Holds a raw root signature pointer and borrowed bytecode, so the caller keeps these alive during
// creation. The finished PipelineState has its own reference to the signature.
struct GraphicsPipelineStateDesc {
    RootSignature* rootSignature = nullptr;
    ShaderBytecode vs, ps;
    BlendDesc blendState;
    // All ones lets every sample through; 0 would discard all output.
    std::uint32_t sampleMask = 0xffffffffu;
    RasterizerDesc rasterizerState;
    DepthStencilDesc depthStencilState;
    InputLayoutDesc inputLayout;
    PrimitiveTopologyType primitiveTopologyType = PrimitiveTopologyType::Undefined;
    // Says how many leading entries of `rtvFormats` are in use; the rest should stay Unknown.
    std::uint32_t numRenderTargets = 0;
    std::array<Format, 8> rtvFormats{};
    Format dsvFormat = Format::Unknown;
    SampleDesc sampleDesc;
    std::uint32_t nodeMask = 0;
    ShaderBytecode cachedPso;
    std::uint32_t flags = 0;
};

struct ComputePipelineStateDesc {
    RootSignature* rootSignature = nullptr;
    ShaderBytecode cs;
    std::uint32_t nodeMask = 0;
    ShaderBytecode cachedPso;
    std::uint32_t flags = 0;
};

// A view of a typeless texture has to name a typed format of the same family here, for instance
// R8G8B8A8UnormSrgb over R8G8B8A8Typeless.
struct ShaderResourceViewDesc {
    Format format = Format::Unknown;
    SrvDimension viewDimension = SrvDimension::Texture2D;
    std::uint32_t shader4ComponentMapping = kDefaultShader4ComponentMapping;
    std::uint32_t mostDetailedMip = 0;
    std::uint32_t mipLevels = 1;
    std::uint32_t planeSlice = 0;
    float resourceMinLodClamp = 0;
};
struct UnorderedAccessViewDesc {
    Format format = Format::Unknown;
    UavDimension viewDimension = UavDimension::Texture2D;
    std::uint32_t mipSlice = 0;
    std::uint32_t planeSlice = 0;
};
struct RenderTargetViewDesc {
    Format format = Format::Unknown;
    RtvDimension viewDimension = RtvDimension::Texture2D;
    std::uint32_t mipSlice = 0;
};
// Direct3D wants both the address and the size in multiples of 256, so an 80-byte constant
// structure is described as 256 bytes.
struct ConstantBufferViewDesc {
    std::uint64_t bufferLocation = 0;
    std::uint32_t sizeInBytes = 0;
};

// Vertex i starts at `bufferLocation` + i * `strideInBytes`; a view of 96 bytes with stride 32
// covers three vertices.
struct VertexBufferView {
    std::uint64_t bufferLocation = 0;
    std::uint32_t sizeInBytes = 0;
    std::uint32_t strideInBytes = 0;
};

// The default has no area, so width and height must be filled in; the depth range already spans 0
// to 1.
struct Viewport {
    float topLeftX = 0, topLeftY = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};
// Right and bottom are exclusive: {0, 0, 4, 2} covers 8 pixels, and equal edges cover none.
struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Buffer-to-texture copies: a placed footprint describes texel rows inside a buffer.
inline constexpr std::uint32_t kTextureDataPitchAlignment = 256;
// `rowPitch` is the byte distance between row starts, rounded up to the alignment above. A row of
// 100 R8G8B8A8Unorm texels takes 400 bytes and gets a pitch of 512, so row 2 starts 1024 bytes in,
// and readers must skip the padding.
struct SubresourceFootprint {
    Format format = Format::Unknown;
    std::uint32_t width = 0, height = 0, depth = 1, rowPitch = 0;
};
// `offset` counts bytes from the start of the buffer to the first row.
struct PlacedSubresourceFootprint {
    std::uint64_t offset = 0;
    SubresourceFootprint footprint;
};
enum class TextureCopyType { SubresourceIndex, PlacedFootprint };
// `type` decides which of the last two fields counts: PlacedFootprint for a buffer,
// SubresourceIndex for a texture. Both fields exist side by side, so the unused one is simply left
// at its default.
struct TextureCopyLocation {
    Resource* resource = nullptr;
    TextureCopyType type = TextureCopyType::SubresourceIndex;
    PlacedSubresourceFootprint placedFootprint;
    std::uint32_t subresourceIndex = 0;
};

struct ResourceBarrier {
    Resource* resource = nullptr;
    std::uint32_t subresource = 0xffffffffu;  // all subresources
    // The state the resource is in when the barrier runs, not when it is recorded, so barriers
    // must chain: one barrier's after-state is the next one's before-state.
    std::uint32_t stateBefore = kStateCommon;
    std::uint32_t stateAfter = kStateCommon;
};

// What the debug layer and the command log have seen, shared by a device and its objects.
struct DebugRecord {
    std::mutex mutex;
    std::vector<std::string> commands;
    std::vector<std::string> messages;
    void Command(std::string text);
    void Message(std::string text);
};

// None is the value of a slot that no view has been written to.
enum class DescriptorKind { None, Srv, Uav, Cbv, Rtv };
// One layout for all kinds: texture views use `resource` and `format`, constant-buffer views use
// the address and size.
struct Descriptor {
    DescriptorKind kind = DescriptorKind::None;
    // Holds a reference, so a resource stays alive as long as a slot describes it, even after the
    // caller lets go.
    RefPtr<Resource> resource;
    Format format = Format::Unknown;
    std::uint64_t bufferLocation = 0;
    std::uint32_t sizeInBytes = 0;
};

// Slots are addressed by handle and not by index. FromHandle has nothing but the number to go by,
// so the handle ranges of live heaps must not overlap.
class DescriptorHeap final : public RefCounted {
public:
    DescriptorHeap(const DescriptorHeapDesc& desc, std::uint32_t increment);
    ~DescriptorHeap() override;
    const DescriptorHeapDesc& GetDesc() const { return desc_; }
    CpuDescriptorHandle GetCPUDescriptorHandleForHeapStart() const { return {base_}; }
    // Only shader-visible heaps have GPU handles; others answer 0.
    GpuDescriptorHandle GetGPUDescriptorHandleForHeapStart() const;
    // The step between neighbouring handles in this heap, in the same units as `ptr`.
    std::uint32_t Increment() const { return increment_; }
    bool Contains(std::size_t handle) const;
    // The slot belongs to the heap, so the returned pointer must not be kept beyond the heap's
    // life.
    Descriptor* At(std::size_t handle);

    // The live heap that holds the descriptor behind a handle, or null.
    static DescriptorHeap* FromHandle(std::size_t handle);

private:
    DescriptorHeapDesc desc_;
    std::uint32_t increment_;
    // The handle of slot 0, given out as the heap's CPU start.
    std::size_t base_;
    std::vector<Descriptor> descriptors_;
};

// One root parameter: a descriptor table, or a constant-buffer view set by address.
struct RootTable {
    RootParameterType type = RootParameterType::DescriptorTable;
    ShaderVisibility visibility = ShaderVisibility::All;
    // Owned copies, in the version 1.0 form, so the caller's range arrays may go once the
    // signature exists; the version 1.1 range flags have no place here.
    std::vector<DescriptorRange> ranges;
    RootDescriptor descriptor;
};

// Has no setters, so pipelines and lists can share one signature without it changing under them.
// As in Direct3D, the position in Tables() is the root parameter index that the command list calls
// use.
class RootSignature final : public RefCounted {
public:
    RootSignature(std::vector<RootTable> tables, std::vector<StaticSamplerDesc> samplers, std::uint32_t flags)
        : tables_(std::move(tables)), samplers_(std::move(samplers)), flags_(flags) {}
    const std::vector<RootTable>& Tables() const { return tables_; }
    const std::vector<StaticSamplerDesc>& StaticSamplers() const { return samplers_; }
    std::uint32_t Flags() const { return flags_; }

private:
    std::vector<RootTable> tables_;
    std::vector<StaticSamplerDesc> samplers_;
    std::uint32_t flags_;
};

class GlBackend;

// Where a vertex-shader input of a GL program reads its floats.
struct GlVertexInput {
    // The attribute location in the linked GL program, which need not follow the order of the
    // input layout.
    std::uint32_t location = 0;
    dxgi::VertexAttribute attribute;
};

// A pipeline state's GL form: its linked program (owned by the device's GL side) and the
// vertex inputs matched by semantic.
struct GlPipeline {
    // Shared ownership is needed because `program` is a bare pointer into what the backend owns;
    // it keeps the program valid if the pipeline outlives the device.
    std::shared_ptr<GlBackend> backend;
    const d3d_gl::GlProgram* program = nullptr;
    std::vector<GlVertexInput> inputs;
    // The pipeline's blend as GL runs it (see ForOpaqueSource).
    RenderTargetBlendDesc blend;
};

// A plain record that the device fills in during creation and that lists then use. The root
// signature is held by reference, so the caller may release its own.
class PipelineState final : public RefCounted {
public:
    PipelineType type = PipelineType::Graphics;
    RefPtr<RootSignature> rootSignature;
    GlPipeline gl;
    // Layout data without shader locations; `gl.inputs` pairs such attributes with the locations
    // GL needs.
    std::vector<dxgi::VertexAttribute> attributes;
    // Separate from `gl.blend`, which is the form GL runs, so a change to one does not reach the
    // other.
    RenderTargetBlendDesc blend;
    Format renderTargetFormat = Format::Unknown;
    std::uint32_t nodeMask = 0;
};

// Direct3D lets an allocator serve one recording list at a time and be reset only when the work
// recorded from it has finished; wait on a fence before Reset.
class CommandAllocator final : public RefCounted {
public:
    HResult Reset();
    // Ties the allocator to a list that is still recording, which is when resetting it is not
    // allowed.
    bool InUseByOpenList = false;
};

class Device;

// Everything a command list's commands read and change while the queue runs them.
struct ExecutionState;

// Built closed: Reset opens it, the void calls below record, Close ends recording, and the queue
// then runs it. Recording touches no GL state, so an effect is not visible until execution.
class GraphicsCommandList final : public RefCounted {
public:
    explicit GraphicsCommandList(std::shared_ptr<DebugRecord> record) : record_(std::move(record)) {}

    // The list keeps a reference to the allocator in `allocator_`. `initialState` may be null in
    // Direct3D, in which case a pipeline must be set before drawing or dispatching.
    HResult Reset(CommandAllocator* allocator, PipelineState* initialState);
    // The recording calls return nothing, so in Direct3D this result is where a recording error
    // surfaces; check it before submitting.
    HResult Close();
    bool IsOpen() const { return open_; }

    // Inside the class this method's name hides the struct's, which is why the parameter type is
    // written with its namespace.
    void ResourceBarrier(std::uint32_t count, const d3d12::ResourceBarrier* barriers);
    void SetPipelineState(PipelineState* state);
    void SetGraphicsRootSignature(RootSignature* signature);
    void SetComputeRootSignature(RootSignature* signature);
    // In Direct3D a call replaces the whole set of bound heaps, so pass all the needed ones
    // together and do it before setting tables that point into them.
    void SetDescriptorHeaps(std::uint32_t count, DescriptorHeap* const* heaps);
    void SetGraphicsRootDescriptorTable(std::uint32_t index, GpuDescriptorHandle table);
    void SetComputeRootDescriptorTable(std::uint32_t index, GpuDescriptorHandle table);
    // Takes the buffer's address directly, with no descriptor heap slot in between; `index` must
    // name a parameter of type Cbv.
    void SetGraphicsRootConstantBufferView(std::uint32_t index, std::uint64_t bufferLocation);
    void SetComputeRootConstantBufferView(std::uint32_t index, std::uint64_t bufferLocation);
    // With `singleRange` true, `handles` points to one handle that starts a run of `count`
    // neighbouring descriptors: for 3 targets, that handle plus 0, 1 and 2 increments. Otherwise
    // it points to `count` separate handles. A null `depthStencil` binds no depth target.
    void OMSetRenderTargets(std::uint32_t count, const CpuDescriptorHandle* handles, bool singleRange,
                            const CpuDescriptorHandle* depthStencil);
    // With `rectCount` 0, Direct3D clears the whole view; otherwise the listed rectangles alone.
    void ClearRenderTargetView(CpuDescriptorHandle handle, const float colour[4], std::uint32_t rectCount,
                               const Rect* rects);
    void IASetPrimitiveTopology(PrimitiveTopology topology);
    void IASetVertexBuffers(std::uint32_t startSlot, std::uint32_t count, const VertexBufferView* views);
    void RSSetViewports(std::uint32_t count, const Viewport* viewports);
    void RSSetScissorRects(std::uint32_t count, const Rect* rects);
    // With triangle lists, three vertices make a triangle: 6 vertices and 2 instances draw 4
    // triangles.
    void DrawInstanced(std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t startVertex,
                       std::uint32_t startInstance);
    // Counts thread groups, not threads: with numthreads(8, 8, 1), Dispatch(4, 2, 1) covers 32 by
    // 16 threads.
    void Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    // Whole-footprint copies between a buffer and subresource 0 of a texture, either way: into a
    // texture in COPY_DEST, or out of one in COPY_SOURCE (a read-back); no box.
    void CopyTextureRegion(const TextureCopyLocation* dst, std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstZ,
                           const TextureCopyLocation* src, const void* srcBox);

    // Whole or partial copies between two buffers; the ranges are checked when the copy runs.
    void CopyBufferRegion(Resource* dst, std::uint64_t dstOffset, Resource* src, std::uint64_t srcOffset,
                          std::uint64_t numBytes);

    // Runs the recorded commands; called by the queue.
    void Execute();

private:
    // The closure runs after the recording call has returned, so it must copy the caller's arrays
    // and hold references to the objects it uses, not capture pointers to arguments.
    void Record(std::string name, std::function<void(ExecutionState&)> command);
    std::shared_ptr<DebugRecord> record_;
    // Name and action pairs in recording order, which is also the order they have to run in, since
    // later commands depend on state set by earlier ones.
    std::vector<std::pair<std::string, std::function<void(ExecutionState&)>>> commands_;
    RefPtr<CommandAllocator> allocator_;
    bool open_ = false;
};

// An auto-reset event a fence can set.
class FenceEvent {
public:
    void Set();
    // Auto-reset means a completed wait clears the flag, so one Set releases one Wait. A Set that
    // comes first is remembered in `set_` and not lost.
    void Wait();
    bool IsSet() const;

private:
    // Mutable so that the const IsSet can lock it.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// To wait for submitted work, signal a higher value from the queue, ask for an event at that
// value, then wait on the event. With a fence at 4, signal 5 and wait for 5.
class Fence final : public RefCounted {
public:
    explicit Fence(std::uint64_t initial, std::shared_ptr<DebugRecord> record)
        : value_(initial), record_(std::move(record)) {}
    std::uint64_t GetCompletedValue() const;
    // In Direct3D the event is set at once if the fence has already reached `value`, so asking
    // late does not hang.
    HResult SetEventOnCompletion(std::uint64_t value, FenceEvent* event);
    HResult Signal(std::uint64_t value);

private:
    mutable std::mutex mutex_;
    std::uint64_t value_;
    // Each entry pairs the awaited value with its event. The event pointers are not owned, so an
    // event must outlive its pending wait.
    std::vector<std::pair<std::uint64_t, FenceEvent*>> waiters_;
    std::shared_ptr<DebugRecord> record_;
};

class CommandQueue final : public RefCounted {
public:
    CommandQueue(RefPtr<Device> device, std::shared_ptr<DebugRecord> record);
    // Assigning the RefPtr gives the caller a reference of its own.
    void GetDevice(RefPtr<Device>& out) const { out = device_; }
    // Direct3D runs the lists in array order and requires them to be closed.
    void ExecuteCommandLists(std::uint32_t count, GraphicsCommandList* const* lists);
    HResult Signal(Fence* fence, std::uint64_t value);

private:
    // Keeps the device alive while a queue exists. The device holds no queue in return, so the
    // references form no cycle.
    RefPtr<Device> device_;
    std::shared_ptr<DebugRecord> record_;
};

class LazyGlBackend;

class Device final : public RefCounted {
public:
    Device();
    ~Device() override;

    HResult CreateCommandQueue(RefPtr<CommandQueue>& out);
    HResult CreateCommandAllocator(CommandListType type, RefPtr<CommandAllocator>& out);
    HResult CreateCommandList(std::uint32_t nodeMask, CommandListType type, CommandAllocator* allocator,
                              PipelineState* initialState, RefPtr<GraphicsCommandList>& out);
    HResult CreateFence(std::uint64_t initial, FenceFlag flags, RefPtr<Fence>& out);
    // `initialState` is what the first barrier on the resource must name as its before-state.
    HResult CreateCommittedResource(const HeapProperties& heap, std::uint32_t heapFlags, const ResourceDesc& desc,
                                    std::uint32_t initialState, const void* clearValue, RefPtr<Resource>& out);
    HResult CreateDescriptorHeap(const DescriptorHeapDesc& desc, RefPtr<DescriptorHeap>& out);
    std::uint32_t GetDescriptorHandleIncrementSize(DescriptorHeapType type) const;
    // Takes the bytes that SerializeRootSignature produced, not a description.
    HResult CreateRootSignature(std::uint32_t nodeMask, const void* blob, std::size_t length,
                                RefPtr<RootSignature>& out);
    HResult CreateGraphicsPipelineState(const GraphicsPipelineStateDesc& desc, RefPtr<PipelineState>& out);
    HResult CreateComputePipelineState(const ComputePipelineStateDesc& desc, RefPtr<PipelineState>& out);
    // The view calls return no result code, so after wrong input look in DebugMessages.
    void CreateShaderResourceView(Resource* resource, const ShaderResourceViewDesc* desc, CpuDescriptorHandle at);
    void CreateUnorderedAccessView(Resource* resource, Resource* counter, const UnorderedAccessViewDesc* desc,
                                   CpuDescriptorHandle at);
    void CreateRenderTargetView(Resource* resource, const RenderTargetViewDesc* desc, CpuDescriptorHandle at);
    // A view of address 0 and size 0 is a null view: its register reads as empty.
    void CreateConstantBufferView(const ConstantBufferViewDesc* desc, CpuDescriptorHandle at);
    // Texture subresource 0 only (the one stored mip level); rows aligned to 256 bytes.
    void GetCopyableFootprints(const ResourceDesc& desc, std::uint32_t firstSubresource, std::uint32_t count,
                               std::uint64_t baseOffset, PlacedSubresourceFootprint* layouts, std::uint32_t* numRows,
                               std::uint64_t* rowSizeInBytes, std::uint64_t* totalBytes) const;

    // A reference to the live record, not a snapshot; copy it to compare before and after some
    // work.
    const std::vector<std::string>& DebugMessages() const { return record_->messages; }
    const std::vector<std::string>& CommandLog() const { return record_->commands; }

private:
    // Returns a result code so that a failing creation call can report and return in one
    // statement.
    HResult Reject(std::string message);
    // Resolves a handle to its slot. `expected` is the heap type the view belongs in, so a
    // render-target handle can be told from a shader-resource one; `what` names the operation for
    // messages.
    Descriptor* DescriptorAt(const char* what, CpuDescriptorHandle at, DescriptorHeapType expected);
    // `format` is passed by reference and may be settled here, so use its value after the call,
    // not the one from the description.
    bool ViewFormatFits(const char* what, Resource* resource, Format& format);
    HResult CreateGlPipeline(const GraphicsPipelineStateDesc& desc, PipelineState& state);
    // Takes the partly filled `pipeline` by value, so the caller's copy is unaffected; the GL part
    // of `state` is what gets completed.
    HResult LinkGl(PipelineState& state, const std::vector<std::shared_ptr<const hlsl::GlslShader>>& stages,
                   GlPipeline pipeline, const char* what);
    std::shared_ptr<DebugRecord> record_;
    // Held in a shared wrapper, so a device can exist without a GL context until Gl() is first
    // called.
    std::shared_ptr<LazyGlBackend> gl_;

public:
    // The device's GL side, opened on first use; null when no GL context can be made.
    std::shared_ptr<GlBackend> Gl();
    // The GL side if some work opened it already.
    std::shared_ptr<GlBackend> GlIfOpen();
    // The device's GL context (opened when needed), for a context of another API to join its
    // share group and read the device's textures in place; all null without GL.
    gl::EglShareTarget GlShareGroup();
};

RefPtr<Device> CreateDevice();

}  // namespace vaxo::platform::d3d12
