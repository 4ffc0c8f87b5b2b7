/*
 * Implements the device with its fences and queue: it checks descriptions, builds objects from
 * them and writes views into descriptor heaps. Creation calls that can be refused clear their
 * output first and fill it last, so a refusal leaves null and a message in the shared debug
 * record. Pipelines are translated from SPIR-V to GLSL and linked on a GL backend that is opened
 * on first need and shared with the resources. The queue replays closed lists on the calling
 * thread, and its Signal waits for GL before it raises the fence.
 */
#include <algorithm>
#include <cctype>
#include <cstring>

#include "../d3d_gl/gl_blend.hpp"
#include "gl_backend.hpp"
#include "gl_texture.hpp"
#include "platform/d3d12/d3d12.hpp"

namespace vaxo::platform::d3d12 {

bool ParseRootSignature(const void* data, std::size_t length, std::vector<RootTable>& tables,
                        std::vector<StaticSamplerDesc>& samplers, std::uint32_t& flags);

namespace {

// One step serves all heap types: slot 3 of a heap lies at its base + 96. Handles are only looked
// up, never dereferenced, so the step need not match the size of a Descriptor.
constexpr std::uint32_t kDescriptorIncrement = 32;

bool IsSpirv(const ShaderBytecode& code) {
    constexpr std::uint32_t kSpirvMagic = 0x07230203u;
    std::uint32_t magic = 0;
    if (code.bytecode == nullptr || code.length < sizeof magic) return false;
    // Copied rather than read through a cast, because the bytecode pointer need not be aligned for
    // a 32-bit word. Only this first word is tested here; a damaged remainder is left for the
    // translation to report.
    std::memcpy(&magic, code.bytecode, sizeof magic);
    return magic == kSpirvMagic;
}

// Null with `error` set when the bytecode is no SPIR-V of that stage.
std::shared_ptr<const hlsl::GlslShader> GlslFrom(const ShaderBytecode& code, hlsl::Stage stage, std::string& error) {
    auto glsl = hlsl::TranslateToGlsl({static_cast<const std::byte*>(code.bytecode), code.length});
    if (!glsl.shader) {
        error = glsl.errors;
    } else if (glsl.shader->stage != stage) {
        error = "the bytecode is for another stage";
        // Callers test only the pointer, so a shader of the wrong stage has to be dropped as well
        // as reported.
        glsl.shader.reset();
    }
    return glsl.shader;
}

// Builds the key that is compared with a shader input's semantic: "texcoord" with index 1 becomes
// "TEXCOORD1". A null name counts as empty and leaves just the index.
std::string SemanticOf(const InputElementDesc& element) {
    std::string name = element.semanticName != nullptr ? element.semanticName : "";
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name + std::to_string(element.semanticIndex);
}

}  // namespace

// Sets do not add up: two of them before a Wait release one Wait. The flag changes under the lock,
// so a waiter cannot miss it between testing the flag and going to sleep.
void FenceEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

// Returns at once if the event was set earlier. Clearing the flag before the lock is released
// makes the event auto-reset: notify_all may wake several threads, but one of them takes the flag
// and the others sleep on.
void FenceEvent::Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return set_; });
    set_ = false;
}

// Looks at the flag without clearing it, so a later Wait still succeeds.
bool FenceEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

std::uint64_t Fence::GetCompletedValue() const {
    std::lock_guard lock(mutex_);
    return value_;
}

// The event is kept as a plain pointer until Signal reaches the value, so it must stay alive that
// long. A null event is refused after the command has been recorded.
HResult Fence::SetEventOnCompletion(std::uint64_t value, FenceEvent* event) {
    record_->Command("Fence::SetEventOnCompletion(" + std::to_string(value) + ")");
    if (event == nullptr) return dxgi::kInvalidArg;
    // The test and the append share one lock; otherwise a Signal between them would find no waiter
    // and the event would never be set.
    std::unique_lock lock(mutex_);
    if (value_ >= value) {
        // Released first so that the event's own mutex is not taken while the fence's is held.
        lock.unlock();
        event->Set();
        return dxgi::kOk;
    }
    waiters_.emplace_back(value, event);
    return dxgi::kOk;
}

// Stores the value as given, even if it is lower than before, and releases each waiter whose
// target is at or below it. With waiters for 3, 5 and 7, Signal(5) sets the first two events and
// keeps the third.
HResult Fence::Signal(std::uint64_t value) {
    std::vector<FenceEvent*> ready;
    {
        std::lock_guard lock(mutex_);
        value_ = value;
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            if (it->first <= value) {
                ready.push_back(it->second);
                it = waiters_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The events are set after the fence lock is gone, so a woken thread can call the fence
    // straight away.
    for (FenceEvent* e : ready) e->Set();
    return dxgi::kOk;
}

CommandQueue::CommandQueue(RefPtr<Device> device, std::shared_ptr<DebugRecord> record)
    : device_(std::move(device)), record_(std::move(record)) {}

// Runs the lists in array order. A null or still open list is reported and skipped, and the ones
// after it still run.
void CommandQueue::ExecuteCommandLists(std::uint32_t count, GraphicsCommandList* const* lists) {
    record_->Command("ExecuteCommandLists(count=" + std::to_string(count) + ")");
    for (std::uint32_t i = 0; i < count; ++i) {
        if (lists[i] == nullptr || lists[i]->IsOpen()) {
            record_->Message("ExecuteCommandLists: a command list is null or has not been closed.");
            continue;
        }
        lists[i]->Execute();
    }
}

// Blocks the calling thread until GL is idle. If that wait fails, the fence keeps its old value
// and its waiters stay registered.
HResult CommandQueue::Signal(Fence* fence, std::uint64_t value) {
    record_->Command("Signal(" + std::to_string(value) + ")");
    if (fence == nullptr) return dxgi::kInvalidArg;
    // The value is reached once the GL work queued before it has finished.
    if (const auto gl = device_->GlIfOpen()) {
        const GlBackend::Scope scope(*gl);
        if (!gl->WaitForIdle()) {
            record_->Message("Signal: the GL driver failed while finishing the queued work.");
            return dxgi::kFail;
        }
    }
    return fence->Signal(value);
}

// Creates only the holder of the GL backend. The context itself is made by the first call that
// needs it, so a device can exist where GL cannot be opened.
Device::Device() : record_(std::make_shared<DebugRecord>()), gl_(std::make_shared<LazyGlBackend>()) {}
Device::~Device() = default;

std::shared_ptr<GlBackend> Device::Gl() { return gl_->Get(); }
std::shared_ptr<GlBackend> Device::GlIfOpen() { return gl_->IfOpen(); }

// Opens the backend if nothing has done so yet. When that fails the result is a
// default-constructed target, which the caller has to check for.
gl::EglShareTarget Device::GlShareGroup() {
    const auto gl = Gl();
    if (!gl) return {};
    const auto handles = gl->Context().Handles();
    return {handles.display, handles.config, handles.context};
}

RefPtr<Device> CreateDevice() { return MakeRef<Device>(); }

// Logs and returns the error in one step, so that a check can end its method with a single return.
HResult Device::Reject(std::string message) {
    record_->Message(std::move(message));
    return dxgi::kInvalidArg;
}

HResult Device::CreateCommandQueue(RefPtr<CommandQueue>& out) {
    // The queue shares ownership of the device, because Signal still needs it after the caller may
    // have dropped its own reference.
    out = MakeRef<CommandQueue>(RefPtr<Device>::Share(this), record_);
    return dxgi::kOk;
}

HResult Device::CreateCommandAllocator(CommandListType, RefPtr<CommandAllocator>& out) {
    out = MakeRef<CommandAllocator>();
    return dxgi::kOk;
}

HResult Device::CreateCommandList(std::uint32_t nodeMask, CommandListType, CommandAllocator* allocator,
                                  PipelineState* initialState, RefPtr<GraphicsCommandList>& out) {
    out.reset();
    // A mask has one bit per node, so 1 names the only node and 0 stands for the default; higher
    // values name nodes that do not exist.
    if (nodeMask > 1) return Reject("CreateCommandList: this device has one node.");
    auto list = MakeRef<GraphicsCommandList>(record_);
    // The new list goes through the same Reset as a reused one, so a bad allocator or initial
    // state is reported there and the output stays null.
    if (HResult hr = list->Reset(allocator, initialState); dxgi::Failed(hr)) return hr;
    out = list;
    return dxgi::kOk;
}

HResult Device::CreateFence(std::uint64_t initial, FenceFlag, RefPtr<Fence>& out) {
    out = MakeRef<Fence>(initial, record_);
    return dxgi::kOk;
}

HResult Device::CreateCommittedResource(const HeapProperties& heap, std::uint32_t, const ResourceDesc& desc,
                                        std::uint32_t initialState, const void*, RefPtr<Resource>& out) {
    out.reset();
    if (heap.creationNodeMask > 1 || heap.visibleNodeMask > 1)
        return Reject("CreateCommittedResource: this device has one node.");
    if (desc.dimension == ResourceDimension::Buffer) {
        // Accepts 1 byte up to and including 2 GiB.
        if (desc.width == 0 || desc.width > (1ull << 31)) return Reject("CreateCommittedResource: bad buffer size.");
        if (desc.layout != TextureLayout::RowMajor) return Reject("CreateCommittedResource: buffers are row-major.");
        // Upload and read-back heaps fix the starting state of their buffers; for default heaps
        // the caller's state is taken unchecked.
        if (heap.type == HeapType::Upload && initialState != kStateGenericRead)
            return Reject("CreateCommittedResource: upload-heap resources start in GENERIC_READ.");
        if (heap.type == HeapType::Readback && initialState != kStateCopyDest)
            return Reject("CreateCommittedResource: read-back-heap resources start in COPY_DEST.");
    } else {
        if (desc.width == 0 || desc.height == 0 || desc.width > 16384 || desc.height > 16384)
            return Reject("CreateCommittedResource: bad texture size.");
        if (dxgi::BytesPerTexel(desc.format) == 0) return Reject("CreateCommittedResource: unsupported format.");
        if (heap.type != HeapType::Default) return Reject("CreateCommittedResource: textures live in default heaps.");
    }
    // Receives the lazy holder, not an open backend, so creating a resource does not by itself
    // open a GL context.
    out = MakeRef<Resource>(desc, heap.type, initialState, gl_);
    return dxgi::kOk;
}

HResult Device::CreateDescriptorHeap(const DescriptorHeapDesc& desc, RefPtr<DescriptorHeap>& out) {
    out.reset();
    // At the upper limit a heap claims 2^20 + 1 steps of 32 bytes, a little over 32 MiB of handle
    // values, but no memory at those addresses.
    if (desc.numDescriptors == 0 || desc.numDescriptors > (1u << 20))
        return Reject("CreateDescriptorHeap: NumDescriptors must be between 1 and 2^20.");
    if ((desc.flags & kDescriptorHeapShaderVisible) &&
        (desc.type == DescriptorHeapType::Rtv || desc.type == DescriptorHeapType::Dsv))
        return Reject("CreateDescriptorHeap: RTV and DSV heaps cannot be shader-visible.");
    out = MakeRef<DescriptorHeap>(desc, kDescriptorIncrement);
    return dxgi::kOk;
}

// Must return the step the heaps are built with, since callers add it to a start handle and a heap
// refuses handles that are not whole steps from its base.
std::uint32_t Device::GetDescriptorHandleIncrementSize(DescriptorHeapType) const { return kDescriptorIncrement; }

HResult Device::CreateRootSignature(std::uint32_t, const void* blob, std::size_t length, RefPtr<RootSignature>& out) {
    out.reset();
    std::vector<RootTable> tables;
    std::vector<StaticSamplerDesc> samplers;
    std::uint32_t flags = 0;
    // The parser fills local vectors, so a refused blob leaves no half-built root signature
    // behind.
    if (!ParseRootSignature(blob, length, tables, samplers, flags))
        return Reject("CreateRootSignature: the blob is not a serialised root signature.");
    out = MakeRef<RootSignature>(std::move(tables), std::move(samplers), flags);
    return dxgi::kOk;
}

// Validates the description, lays out the vertex attributes, then links the GL program. The
// attributes have to be complete before CreateGlPipeline runs, because it picks them by element
// index.
HResult Device::CreateGraphicsPipelineState(const GraphicsPipelineStateDesc& desc, RefPtr<PipelineState>& out) {
    out.reset();
    if (desc.rootSignature == nullptr) return Reject("CreateGraphicsPipelineState: no root signature.");
    if (!IsSpirv(desc.vs) || !IsSpirv(desc.ps))
        return Reject("CreateGraphicsPipelineState: the vertex or pixel bytecode is not a compiled shader.");
    if (desc.numRenderTargets != 1 || dxgi::BytesPerTexel(desc.rtvFormats[0]) == 0)
        return Reject("CreateGraphicsPipelineState: one render target of a supported format is needed.");
    // A typeless format is reported but does not end the call.
    if (dxgi::TypedFormat(desc.rtvFormats[0]) != desc.rtvFormats[0])
        record_->Message(std::string("CreateGraphicsPipelineState: render-target format ") +
                         dxgi::FormatName(desc.rtvFormats[0]) + " is typeless; a pipeline names a typed format.");
    if (desc.primitiveTopologyType != PrimitiveTopologyType::Triangle)
        return Reject("CreateGraphicsPipelineState: only triangles are supported.");
    if (desc.inputLayout.numElements > 0 && !(desc.rootSignature->Flags() & kAllowInputAssemblerInputLayout))
        return Reject("CreateGraphicsPipelineState: the root signature does not allow an input layout.");
    if (desc.inputLayout.numElements > 0 && desc.inputLayout.elements == nullptr)
        return Reject("CreateGraphicsPipelineState: the input layout's elements are missing.");
    auto state = MakeRef<PipelineState>();
    state->type = PipelineType::Graphics;
    state->rootSignature = RefPtr<RootSignature>::Share(desc.rootSignature);
    // Running end of the previous element, used for appended ones. A 12-byte element at 0 followed
    // by an appended 8-byte one puts the second at 12 and the next at 20; an explicit offset
    // restarts the count from its own end.
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < desc.inputLayout.numElements; ++i) {
        const InputElementDesc& e = desc.inputLayout.elements[i];
        const std::uint32_t bytes = dxgi::BytesPerTexel(e.format);
        // The component count below is bytes / 4, which holds for four-byte channels. A format
        // with one-byte channels would give a wrong count, and an unknown format has size 0.
        if (bytes == 0 || e.format == Format::R8G8B8A8Unorm || e.format == Format::B8G8R8A8Unorm ||
            e.format == Format::R8Unorm)
            return Reject("CreateGraphicsPipelineState: input elements must be float formats.");
        const std::uint32_t at = e.alignedByteOffset == kAppendAlignedElement ? offset : e.alignedByteOffset;
        state->attributes.push_back({at, bytes / 4});
        offset = at + bytes;
    }
    if (HResult hr = CreateGlPipeline(desc, *state); dxgi::Failed(hr)) return hr;
    state->blend = desc.blendState.renderTarget[0];
    state->renderTargetFormat = desc.rtvFormats[0];
    state->nodeMask = desc.nodeMask;
    out = state;
    return dxgi::kOk;
}

// Translates both stages, matches the vertex shader's inputs to the input layout and links the
// result. Relies on the caller having checked the element pointer and filled state.attributes in
// the order of the layout.
HResult Device::CreateGlPipeline(const GraphicsPipelineStateDesc& desc, PipelineState& state) {
    std::string error;
    const auto vs = GlslFrom(desc.vs, hlsl::Stage::Vertex, error);
    if (!vs) return Reject("CreateGraphicsPipelineState: vertex shader: " + error);
    const auto ps = GlslFrom(desc.ps, hlsl::Stage::Pixel, error);
    if (!ps) return Reject("CreateGraphicsPipelineState: pixel shader: " + error);
    if (!GlFormatOf(desc.rtvFormats[0]))
        return Reject("CreateGraphicsPipelineState: the render-target format cannot be drawn on GL.");
    GlPipeline pipeline;
    // Every input of the shader needs an element of its semantic; extra elements are unused.
    const InputElementDesc* elements = desc.inputLayout.elements;
    const InputElementDesc* end = elements + desc.inputLayout.numElements;
    for (const auto& input : vs->inputs) {
        // The first element with the semantic wins if the layout repeats it. With an empty layout
        // the search ends at once, so only a vertex shader without inputs passes.
        const InputElementDesc* e =
            std::find_if(elements, end, [&](const auto& x) { return SemanticOf(x) == input.semantic; });
        if (e == end)
            return Reject("CreateGraphicsPipelineState: no input element for the shader input " + input.semantic + ".");
        // Pairs the shader's location with the attribute at the same index as the matched element,
        // so layout order and shader order may differ.
        pipeline.inputs.push_back({input.location, state.attributes[std::size_t(e - elements)]});
    }
    const RenderTargetBlendDesc& blend = desc.blendState.renderTarget[0];
    // This adjusted copy goes into the GL pipeline, while the blend field of the state itself
    // keeps the description as the caller gave it.
    pipeline.blend = ps->opaqueTarget ? d3d_gl::ForOpaqueSource(blend) : blend;
    return LinkGl(state, {vs, ps}, std::move(pipeline), "CreateGraphicsPipelineState");
}

// Shared last step of both pipeline kinds. A missing GL context gives kFail, since the description
// is not at fault; a link error is a rejected argument.
HResult Device::LinkGl(PipelineState& state, const std::vector<std::shared_ptr<const hlsl::GlslShader>>& stages,
                       GlPipeline pipeline, const char* what) {
    std::string error;
    // The pipeline keeps this shared reference because the program pointer set below is owned by
    // the backend's cache and would dangle without it.
    pipeline.backend = gl_->Get(&error);
    if (!pipeline.backend) {
        record_->Message(std::string(what) + ": no GL context for shaders compiled from HLSL. " + error);
        return dxgi::kFail;
    }
    // Linking issues GL calls, so the backend's context has to be current and its lock held; the
    // scope also guards the program cache.
    const GlBackend::Scope scope(*pipeline.backend);
    pipeline.program = pipeline.backend->Program(stages, error);
    if (pipeline.program == nullptr) return Reject(std::string(what) + ": the shaders do not link on GL. " + error);
    state.gl = std::move(pipeline);
    return dxgi::kOk;
}

HResult Device::CreateComputePipelineState(const ComputePipelineStateDesc& desc, RefPtr<PipelineState>& out) {
    out.reset();
    if (desc.rootSignature == nullptr) return Reject("CreateComputePipelineState: no root signature.");
    auto state = MakeRef<PipelineState>();
    state->type = PipelineType::Compute;
    state->rootSignature = RefPtr<RootSignature>::Share(desc.rootSignature);
    if (!IsSpirv(desc.cs)) return Reject("CreateComputePipelineState: the bytecode is not a compiled compute shader.");
    std::string error;
    const auto cs = GlslFrom(desc.cs, hlsl::Stage::Compute, error);
    if (!cs) return Reject("CreateComputePipelineState: " + error);
    // A compute pipeline has no vertex inputs or blending, so an empty GlPipeline is passed for
    // LinkGl to fill with backend and program.
    if (HResult hr = LinkGl(*state, {cs}, {}, "CreateComputePipelineState"); dxgi::Failed(hr)) return hr;
    state->nodeMask = desc.nodeMask;
    out = state;
    return dxgi::kOk;
}

// Finds the slot a view is to be written to, or logs why there is none. The pointer leads into the
// heap's own storage, so it is good only while that heap lives.
Descriptor* Device::DescriptorAt(const char* what, CpuDescriptorHandle at, DescriptorHeapType expected) {
    DescriptorHeap* heap = DescriptorHeap::FromHandle(at.ptr);
    if (heap == nullptr) {
        record_->Message(std::string(what) + ": the descriptor handle lies in no heap.");
        return nullptr;
    }
    if (heap->GetDesc().type != expected) {
        record_->Message(std::string(what) + ": the descriptor heap is of the wrong type.");
        return nullptr;
    }
    return heap->At(at.ptr);
}

// The format is read and written: Unknown, which also stands for a missing description, is
// replaced by the resource's own format before the check, and the caller stores the result in the
// descriptor.
bool Device::ViewFormatFits(const char* what, Resource* resource, Format& format) {
    if (resource == nullptr || resource->GetDesc().dimension != ResourceDimension::Texture2D) {
        record_->Message(std::string(what) + ": the resource is not a 2D texture.");
        return false;
    }
    const Format stored = resource->GetDesc().format;
    if (format == Format::Unknown) format = stored;
    // A typeless resource takes views of any typed member of its family, as on Direct3D 12.
    if (!dxgi::ViewFormatFits(format, stored)) {
        record_->Message(std::string(what) + ": view format " + dxgi::FormatName(format) +
                         " does not match the resource format " + dxgi::FormatName(stored) + ".");
        return false;
    }
    // Direct3D 12 refuses a typeless view format; the view still reads as the family's typed
    // member here, and the message shows the caller's fault.
    if (dxgi::TypedFormat(format) != format)
        record_->Message(std::string(what) + ": view format " + dxgi::FormatName(format) +
                         " is typeless; a view names a typed format.");
    return true;
}

void Device::CreateShaderResourceView(Resource* resource, const ShaderResourceViewDesc* desc, CpuDescriptorHandle at) {
    Descriptor* d = DescriptorAt("CreateShaderResourceView", at, DescriptorHeapType::CbvSrvUav);
    Format format = desc ? desc->format : Format::Unknown;
    // The slot is tested first, so a bad handle gives one message and the resource is not
    // examined. On any refusal the slot keeps its earlier content.
    if (d == nullptr || !ViewFormatFits("CreateShaderResourceView", resource, format)) return;
    *d = Descriptor{DescriptorKind::Srv, RefPtr<Resource>::Share(resource), format, 0, 0};
}

void Device::CreateUnorderedAccessView(Resource* resource, Resource*, const UnorderedAccessViewDesc* desc,
                                       CpuDescriptorHandle at) {
    Descriptor* d = DescriptorAt("CreateUnorderedAccessView", at, DescriptorHeapType::CbvSrvUav);
    Format format = desc ? desc->format : Format::Unknown;
    if (d == nullptr || !ViewFormatFits("CreateUnorderedAccessView", resource, format)) return;
    // The resource is known to be non-null here, because ViewFormatFits has already refused a null
    // one.
    if (!(resource->GetDesc().flags & kAllowUnorderedAccess)) {
        record_->Message("CreateUnorderedAccessView: the resource does not allow unordered access.");
        return;
    }
    *d = Descriptor{DescriptorKind::Uav, RefPtr<Resource>::Share(resource), format, 0, 0};
}

void Device::CreateRenderTargetView(Resource* resource, const RenderTargetViewDesc* desc, CpuDescriptorHandle at) {
    Descriptor* d = DescriptorAt("CreateRenderTargetView", at, DescriptorHeapType::Rtv);
    Format format = desc ? desc->format : Format::Unknown;
    if (d == nullptr || !ViewFormatFits("CreateRenderTargetView", resource, format)) return;
    // Tested after the format, so a resource with both faults is reported for its format alone.
    if (!(resource->GetDesc().flags & kAllowRenderTarget)) {
        record_->Message("CreateRenderTargetView: the resource does not allow render-target use.");
        return;
    }
    *d = Descriptor{DescriptorKind::Rtv, RefPtr<Resource>::Share(resource), format, 0, 0};
}

// Turns a buffer address into a descriptor that shares ownership of the buffer. A null description
// leaves the slot as it was.
void Device::CreateConstantBufferView(const ConstantBufferViewDesc* desc, CpuDescriptorHandle at) {
    Descriptor* d = DescriptorAt("CreateConstantBufferView", at, DescriptorHeapType::CbvSrvUav);
    if (d == nullptr || desc == nullptr) return;
    // Address and size both zero ask for a null view, which overwrites the slot with a descriptor
    // that has no resource.
    if (desc->bufferLocation == 0 && desc->sizeInBytes == 0) {
        *d = Descriptor{DescriptorKind::Cbv, nullptr, Format::Unknown, 0, 0};
        return;
    }
    if (desc->sizeInBytes % 256 != 0) {
        record_->Message("CreateConstantBufferView: SizeInBytes must be a multiple of 256.");
        return;
    }
    std::uint64_t offset = 0;
    Resource* r = Resource::FromAddress(desc->bufferLocation, &offset);
    // The end may touch the buffer's end: in a 768-byte buffer, 256 bytes at offset 512 fit, while
    // 512 bytes there do not.
    if (r == nullptr || offset + desc->sizeInBytes > r->Bytes().size()) {
        record_->Message("CreateConstantBufferView: the view does not lie inside a live buffer.");
        return;
    }
    *d = Descriptor{DescriptorKind::Cbv, RefPtr<Resource>::Share(r), Format::Unknown, desc->bufferLocation,
                    desc->sizeInBytes};
}

// Computes how a 2D texture lies in a buffer, for its single subresource. Each output pointer may
// be null. Other requests get zero sizes and a total of all ones, so callers can tell them from a
// real layout.
void Device::GetCopyableFootprints(const ResourceDesc& desc, std::uint32_t firstSubresource, std::uint32_t count,
                                   std::uint64_t baseOffset, PlacedSubresourceFootprint* layouts,
                                   std::uint32_t* numRows, std::uint64_t* rowSizeInBytes,
                                   std::uint64_t* totalBytes) const {
    const bool valid = desc.dimension == ResourceDimension::Texture2D && firstSubresource == 0 && count == 1;
    const std::uint64_t rowBytes = valid ? desc.width * dxgi::BytesPerTexel(desc.format) : 0;
    // Rounds up to whole alignment units. With an alignment of 256, a row of 100 four-byte texels
    // has 400 bytes and a pitch of 512.
    const std::uint64_t pitch =
        (rowBytes + kTextureDataPitchAlignment - 1) / kTextureDataPitchAlignment * kTextureDataPitchAlignment;
    if (layouts != nullptr)
        *layouts = {baseOffset,
                    {desc.format, static_cast<std::uint32_t>(valid ? desc.width : 0), valid ? desc.height : 0, 1,
                     static_cast<std::uint32_t>(pitch)}};
    if (numRows != nullptr) *numRows = valid ? desc.height : 0;
    if (rowSizeInBytes != nullptr) *rowSizeInBytes = rowBytes;
    // The last row is not padded: 3 rows of 400 bytes at pitch 512 need 2 * 512 + 400 = 1424
    // bytes. The base offset is not part of the total.
    if (totalBytes != nullptr)
        *totalBytes = valid ? pitch * (desc.height - 1) + rowBytes : ~std::uint64_t{0};
}

}  // namespace vaxo::platform::d3d12
