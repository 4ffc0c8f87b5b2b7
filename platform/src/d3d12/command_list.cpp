/*
 * Records Direct3D 12 calls as named closures and later replays them on the CPU. While a list is
 * open, its methods copy or share what they need and store a closure through Record. Execute runs
 * the closures in order against a fresh ExecutionState: setters write to it, draws and dispatches
 * read it. RunDraw and RunDispatch check that state, let BindTables turn descriptor tables into
 * register bindings, and pass the work to the gpu functions. A problem becomes text in the debug
 * record and does not stop the commands after it. Reset opens a list for recording, and Close ends
 * it and frees the allocator for its own Reset.
 */
#include <algorithm>
#include <map>
#include <optional>

#include "../bounded_log.hpp"
#include "platform/d3d12/d3d12.hpp"

namespace vaxo::platform::d3d12 {

// Both logs share one mutex, so threads may append commands and messages to the same record at
// once. The caller builds the text before the lock is taken, which keeps the locked part down to
// the append.
void DebugRecord::Command(std::string text) {
    std::lock_guard lock(mutex);
    AppendBounded(commands, std::move(text));
}
void DebugRecord::Message(std::string text) {
    std::lock_guard lock(mutex);
    AppendBounded(messages, std::move(text));
}

// The state that one run of a list builds up. It starts empty on each Execute, so nothing carries
// over from an earlier run. An empty optional, a null reference or a missing map entry means that
// nothing is bound there, which the draw and dispatch checks rely on.
struct ExecutionState {
    // Not owned. Execute points it at the list's record before the first command runs, and Error
    // dereferences it without a test.
    DebugRecord* record = nullptr;
    RefPtr<PipelineState> pipeline;
    RefPtr<RootSignature> graphicsRoot, computeRoot;
    std::vector<RefPtr<DescriptorHeap>> heaps;
    // Keyed by the table's position in the root signature's Tables(). A key has meaning only for
    // the signature it was set under, so setting a root signature clears the matching map.
    std::map<std::uint32_t, GpuDescriptorHandle> graphicsTables, computeTables;
    std::optional<Descriptor> renderTarget;
    std::optional<Viewport> viewport;
    std::optional<Rect> scissor;
    std::optional<VertexBufferView> vertexBuffer;
    PrimitiveTopology topology = PrimitiveTopology::Undefined;

    void Error(std::string text) { record->Message(std::move(text)); }
};

namespace {

// States are bit masks: every needed bit must be present, and extra bits do not matter. With state
// 0b1100, a need of 0b0100 passes, but 0b0110 fails because bit 1 is missing.
bool StateAllows(std::uint32_t state, std::uint32_t needed) { return (state & needed) == needed; }

// Resolves the descriptor tables of a root signature into the bindings of one stage, checking
// heaps and resource states as the debug layer would. False when the draw must not run.
bool BindTables(ExecutionState& s, const RootSignature& root, const std::map<std::uint32_t, GpuDescriptorHandle>& tables,
                ShaderVisibility stage, std::uint32_t resourceState, gpu::ShaderBindings& out) {
    for (std::uint32_t index = 0; index < root.Tables().size(); ++index) {
        const RootTable& table = root.Tables()[index];
        // RunDispatch passes All as the stage, so a compute run takes only the tables visible to
        // all stages.
        if (table.visibility != ShaderVisibility::All && table.visibility != stage) continue;
        // A table that was never set leaves its registers empty, as unused tables are legal.
        const auto bound = tables.find(index);
        if (bound == tables.end()) continue;
        // A handle is a plain address, so the heap is found from it and then matched by pointer
        // against the heaps set at this moment. The descriptors are read during the run, not when
        // the table was recorded, so a descriptor rewritten before Execute is seen in its new
        // form.
        DescriptorHeap* heap = DescriptorHeap::FromHandle(bound->second.ptr);
        const bool heapIsSet = std::any_of(s.heaps.begin(), s.heaps.end(), [&](auto& h) { return h.get() == heap; });
        if (heap == nullptr || !heapIsSet) {
            s.Error("Descriptor table " + std::to_string(index) + " does not lie in a heap set on the command list.");
            return false;
        }
        // Handles are byte addresses, so the descriptor at a given offset lies offset * increment
        // bytes past the table's start. With an increment of 32, offset 3 is 96 bytes in.
        const std::size_t increment = heap->Increment();
        std::uint32_t offset = 0;
        for (const DescriptorRange& range : table.ranges) {
            // The offset carries over between ranges, so an appended range begins where the
            // previous one ended. Appended ranges of 2 and 3 descriptors take offsets 0 to 1 and 2
            // to 4. If the next range starts explicitly at 8 and holds one descriptor, a further
            // appended range begins at 9.
            if (range.offsetInDescriptorsFromTableStart != kDescriptorRangeOffsetAppend)
                offset = range.offsetInDescriptorsFromTableStart;
            for (std::uint32_t i = 0; i < range.numDescriptors; ++i, ++offset) {
                Descriptor* d = heap->At(bound->second.ptr + offset * increment);
                if (d == nullptr) {
                    s.Error("Descriptor table " + std::to_string(index) + " runs past the end of its heap.");
                    return false;
                }
                // Registers count from the range's base, not from the table offset. A range with
                // base 4 that starts at offset 2 maps descriptor 2 to register 4 and descriptor 3
                // to register 5.
                const std::uint32_t reg = range.baseShaderRegister + i;
                // Grows the list on demand, so registers may have gaps: writing register 3 of an
                // empty list makes four entries, and 0 to 2 keep their default value. A later
                // resize can invalidate the returned reference, so it is assigned to at once and
                // not kept.
                auto slot = [&](auto& v) -> auto& {
                    if (v.size() <= reg) v.resize(reg + 1);
                    return v[reg];
                };
                // A register the program does not declare may stay unwritten; a null constant-buffer
                // view is legal. Both leave the register empty.
                if (d->kind == DescriptorKind::None) continue;
                if (range.rangeType == DescriptorRangeType::Cbv) {
                    if (d->kind == DescriptorKind::Cbv && d->bufferLocation == 0 && d->sizeInBytes == 0) continue;
                    std::uint64_t at = 0;
                    Resource* r = Resource::FromAddress(d->bufferLocation, &at);
                    // The whole view must fit in the buffer its address resolves to: a view of 256
                    // bytes at offset 256 needs at least 512 bytes. The null test has to come
                    // before r is read, and the size test keeps the subspan below in range.
                    if (d->kind != DescriptorKind::Cbv || r == nullptr || at + d->sizeInBytes > r->Bytes().size()) {
                        s.Error("Constant-buffer register b" + std::to_string(reg) + " has no valid view.");
                        return false;
                    }
                    // The span refers to the buffer's own bytes and copies nothing, so the
                    // bindings must not outlive the resource.
                    slot(out.constants) = std::span<const std::byte>(r->Bytes()).subspan(at, d->sizeInBytes);
                    continue;
                }
                const bool uav = range.rangeType == DescriptorRangeType::Uav;
                const DescriptorKind want = uav ? DescriptorKind::Uav : DescriptorKind::Srv;
                if (d->kind != want || !d->resource) {
                    s.Error(std::string(uav ? "Unordered-access register u" : "Shader-resource register t") +
                            std::to_string(reg) + " has no view of that kind.");
                    return false;
                }
                // Unordered access needs the same state in each stage. For shader resources the
                // caller chooses: RunDraw asks for the pixel state for the pixel stage, and the
                // vertex and compute stages ask for the non-pixel one.
                const std::uint32_t needed = uav ? kStateUnorderedAccess : resourceState;
                // Only resources in a default heap are held to their state. Upload heap resources,
                // for example, stay in one state for life in Direct3D 12, so a check for a shader
                // state would reject legal reads.
                if (d->resource->Heap() == HeapType::Default && !StateAllows(d->resource->State(), needed)) {
                    s.Error(std::string("A resource read or written by the shader is in state ") +
                            ResourceStateName(d->resource->State()) + ", not " + ResourceStateName(needed) + ".");
                    return false;
                }
                (uav ? slot(out.unorderedAccess) : slot(out.resources)) = d->resource->Surface(d->format);
            }
        }
    }
    return true;
}

// Starts a binding set that holds samplers alone; BindTables then adds views and constants to it
// without touching them. Only MinMagMipLinear turns linear filtering on, and an addressU other
// than Wrap becomes Clamp.
gpu::ShaderBindings StaticSamplers(const RootSignature& root) {
    gpu::ShaderBindings b;
    for (const auto& s : root.StaticSamplers()) {
        // Samplers may come in any order and with gaps, so the list grows to the highest register
        // seen. A single sampler at register 2 gives three entries.
        if (b.samplers.size() <= s.shaderRegister) b.samplers.resize(s.shaderRegister + 1);
        b.samplers[s.shaderRegister] =
            gpu::SamplerSettings{s.filter == Filter::MinMagMipLinear,
                                 s.addressU == TextureAddressMode::Wrap ? gpu::AddressMode::Wrap : gpu::AddressMode::Clamp};
    }
    return b;
}

// Checks everything a draw depends on, then fills one gpu::TriangleDraw. The order matters: the
// pipeline is tested before its root signature is read, and the optionals are tested before they
// are dereferenced. The first failed check logs its message and nothing is drawn.
void RunDraw(ExecutionState& s, std::uint32_t vertexCount, std::uint32_t startVertex) {
    if (!s.pipeline || s.pipeline->type != PipelineType::Graphics) return s.Error("Draw: no graphics pipeline state is set.");
    // Signatures are compared by pointer, so a second signature object built from an equal
    // description does not match.
    if (!s.graphicsRoot || s.graphicsRoot.get() != s.pipeline->rootSignature.get())
        return s.Error("Draw: the graphics root signature does not match the pipeline state's.");
    if (!s.renderTarget || !s.viewport || !s.vertexBuffer || s.topology != PrimitiveTopology::TriangleList)
        return s.Error("Draw: render target, viewport, vertex buffer and triangle-list topology are needed.");
    Resource* target = s.renderTarget->resource.get();
    // The state must be exactly the render-target one; unlike the shader reads in BindTables,
    // extra bits are not accepted.
    if (target->State() != kStateRenderTarget)
        return s.Error(std::string("Draw: the render target is in state ") + ResourceStateName(target->State()) +
                       ", not RENDER_TARGET.");
    if (s.renderTarget->format != s.pipeline->renderTargetFormat)
        return s.Error("Draw: the render-target view format differs from the pipeline state's.");
    // Each stage has its own set, because the same register number can come from different tables
    // in the two stages. The draw keeps pointers to both sets, so they must stay alive until
    // DrawTriangles returns.
    gpu::ShaderBindings vertexBindings, pixelBindings = StaticSamplers(*s.graphicsRoot);
    // BindTables has already logged the reason when it fails, so no message is added here. If the
    // vertex stage fails, the pixel stage is not checked.
    if (!BindTables(s, *s.graphicsRoot, s.graphicsTables, ShaderVisibility::Vertex, kStateNonPixelShaderResource,
                    vertexBindings) ||
        !BindTables(s, *s.graphicsRoot, s.graphicsTables, ShaderVisibility::Pixel, kStatePixelShaderResource,
                    pixelBindings))
        return;
    std::uint64_t offset = 0;
    Resource* vb = Resource::FromAddress(s.vertexBuffer->bufferLocation, &offset);
    if (vb == nullptr || offset + s.vertexBuffer->sizeInBytes > vb->Bytes().size())
        return s.Error("Draw: the vertex-buffer view does not lie inside a live buffer.");
    gpu::TriangleDraw draw;
    draw.vertexData = std::span<const std::byte>(vb->Bytes()).subspan(offset, s.vertexBuffer->sizeInBytes);
    draw.stride = s.vertexBuffer->strideInBytes;
    draw.firstVertex = startVertex;
    draw.vertexCount = vertexCount;
    draw.attributes = s.pipeline->attributes;
    draw.vertexShader = s.pipeline->vertex.vertex;
    draw.pixelShader = s.pipeline->pixel.pixel;
    draw.vertexBindings = &vertexBindings;
    draw.pixelBindings = &pixelBindings;
    draw.viewport = {s.viewport->topLeftX, s.viewport->topLeftY, s.viewport->width, s.viewport->height};
    if (s.scissor) draw.scissor = gpu::ScissorRect{s.scissor->left, s.scissor->top, s.scissor->right, s.scissor->bottom};
    draw.target = target->Surface(s.renderTarget->format);
    draw.blend = s.pipeline->blend;
    gpu::DrawTriangles(draw);
}

// Mirrors RunDraw with the compute root signature and tables. Those are separate from the graphics
// ones, so draws and dispatches can alternate without binding them again. The pipeline slot is
// shared, however, so a graphics pipeline set last makes a dispatch fail here.
void RunDispatch(ExecutionState& s, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (!s.pipeline || s.pipeline->type != PipelineType::Compute)
        return s.Error("Dispatch: no compute pipeline state is set.");
    if (!s.computeRoot || s.computeRoot.get() != s.pipeline->rootSignature.get())
        return s.Error("Dispatch: the compute root signature does not match the pipeline state's.");
    gpu::ShaderBindings bindings = StaticSamplers(*s.computeRoot);
    if (!BindTables(s, *s.computeRoot, s.computeTables, ShaderVisibility::All, kStateNonPixelShaderResource, bindings))
        return;
    gpu::DispatchGroups(s.pipeline->compute.compute, bindings, x, y, z);
}

}  // namespace

// Recorded commands are stored in the list, not in the allocator, so this releases nothing. It
// only refuses while an open list still holds the allocator.
HResult CommandAllocator::Reset() {
    if (InUseByOpenList) return dxgi::kFail;
    return dxgi::kOk;
}

// The single way into commands_. On a closed list the command is dropped with a message, so the
// stored sequence cannot change between Close and the next Reset. The name is what Execute later
// writes to the command log.
void GraphicsCommandList::Record(std::string name, std::function<void(ExecutionState&)> command) {
    if (!open_) {
        record_->Message(name + ": the command list is closed.");
        return;
    }
    commands_.emplace_back(std::move(name), std::move(command));
}

HResult GraphicsCommandList::Reset(CommandAllocator* allocator, PipelineState* initialState) {
    if (open_ || allocator == nullptr) {
        record_->Message("Reset: the command list is still open or has no allocator.");
        return dxgi::kFail;
    }
    // Dropping the closures also releases the references they hold to pipelines, heaps and
    // resources.
    commands_.clear();
    allocator_ = RefPtr<CommandAllocator>::Share(allocator);
    allocator_->InUseByOpenList = true;
    // The list must count as open before SetPipelineState is called, since Record would otherwise
    // reject it. The initial state thus becomes the first recorded command.
    open_ = true;
    if (initialState != nullptr) SetPipelineState(initialState);
    return dxgi::kOk;
}

// Keeps the commands and the allocator reference, and only ends recording. Clearing the flag is
// what lets CommandAllocator::Reset succeed again.
HResult GraphicsCommandList::Close() {
    if (!open_) {
        record_->Message("Close: the command list is already closed.");
        return dxgi::kFail;
    }
    open_ = false;
    if (allocator_) allocator_->InUseByOpenList = false;
    return dxgi::kOk;
}

void GraphicsCommandList::ResourceBarrier(std::uint32_t count, const d3d12::ResourceBarrier* barriers) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // The barrier is copied and its resource shared, because the caller's array may be gone by
        // the time the closure runs. Each barrier becomes a command of its own, with its own log
        // entry.
        const auto b = barriers[i];
        auto resource = RefPtr<Resource>::Share(b.resource);
        Record(std::string("ResourceBarrier(") + ResourceStateName(b.stateBefore) + " -> " +
                   ResourceStateName(b.stateAfter) + ")",
               [resource, b](ExecutionState& s) {
                   if (!resource) return s.Error("ResourceBarrier: null resource.");
                   // The state can be checked only during the run, as earlier commands may change
                   // it. A mismatch is reported, yet the resource still moves to the after state,
                   // so later commands are checked against what the list declared.
                   if (resource->State() != b.stateBefore)
                       s.Error(std::string("ResourceBarrier: before state ") + ResourceStateName(b.stateBefore) +
                               " does not match the resource's state " + ResourceStateName(resource->State()) + ".");
                   resource->SetState(b.stateAfter);
               });
    }
}

void GraphicsCommandList::SetPipelineState(PipelineState* state) {
    auto p = RefPtr<PipelineState>::Share(state);
    Record("SetPipelineState", [p](ExecutionState& s) { s.pipeline = p; });
}

// Clears the graphics tables even when the same signature is set again, so tables have to be set
// after the signature. The compute tables are left alone.
void GraphicsCommandList::SetGraphicsRootSignature(RootSignature* signature) {
    auto r = RefPtr<RootSignature>::Share(signature);
    Record("SetGraphicsRootSignature", [r](ExecutionState& s) {
        s.graphicsRoot = r;
        s.graphicsTables.clear();
    });
}

void GraphicsCommandList::SetComputeRootSignature(RootSignature* signature) {
    auto r = RefPtr<RootSignature>::Share(signature);
    Record("SetComputeRootSignature", [r](ExecutionState& s) {
        s.computeRoot = r;
        s.computeTables.clear();
    });
}

void GraphicsCommandList::SetDescriptorHeaps(std::uint32_t count, DescriptorHeap* const* heaps) {
    // Shares each heap now, so the heaps outlive both the caller's array and the recording.
    std::vector<RefPtr<DescriptorHeap>> kept;
    for (std::uint32_t i = 0; i < count; ++i) kept.push_back(RefPtr<DescriptorHeap>::Share(heaps[i]));
    Record("SetDescriptorHeaps(count=" + std::to_string(count) + ")", [kept](ExecutionState& s) {
        for (const auto& h : kept) {
            if (!(h->GetDesc().flags & kDescriptorHeapShaderVisible))
                s.Error("SetDescriptorHeaps: a heap that is not shader-visible cannot be set.");
        }
        // Replaces the whole set and does not add to it. A table that lies in a heap set earlier
        // but not named here then fails in BindTables.
        s.heaps = kept;
    });
}

// Only stores the handle. Whether it lies in a set heap and holds fitting views is checked when a
// draw uses it, so the heaps may be set before or after the table.
void GraphicsCommandList::SetGraphicsRootDescriptorTable(std::uint32_t index, GpuDescriptorHandle table) {
    Record("SetGraphicsRootDescriptorTable(" + std::to_string(index) + ")",
           [index, table](ExecutionState& s) { s.graphicsTables[index] = table; });
}

void GraphicsCommandList::SetComputeRootDescriptorTable(std::uint32_t index, GpuDescriptorHandle table) {
    Record("SetComputeRootDescriptorTable(" + std::to_string(index) + ")",
           [index, table](ExecutionState& s) { s.computeTables[index] = table; });
}

void GraphicsCommandList::OMSetRenderTargets(std::uint32_t count, const CpuDescriptorHandle* handles, bool,
                                             const CpuDescriptorHandle*) {
    // Render-target descriptors are copied when recorded, as on the real API.
    std::optional<Descriptor> target;
    // Only the first handle is used. With a count of zero or a bad handle the target stays empty
    // and that is still recorded, so it unbinds the former target and a later draw reports the
    // lack of one.
    if (count > 0) {
        DescriptorHeap* heap = DescriptorHeap::FromHandle(handles[0].ptr);
        Descriptor* d = heap ? heap->At(handles[0].ptr) : nullptr;
        if (d == nullptr || d->kind != DescriptorKind::Rtv) {
            record_->Message("OMSetRenderTargets: the handle is not a render-target view.");
        } else {
            target = *d;
        }
    }
    Record("OMSetRenderTargets(count=" + std::to_string(count) + ")",
           [target](ExecutionState& s) { s.renderTarget = target; });
}

void GraphicsCommandList::ClearRenderTargetView(CpuDescriptorHandle handle, const float colour[4], std::uint32_t,
                                                const Rect*) {
    // The handle is resolved and checked while recording, and a bad one records nothing. The
    // closure holds a copy of the view, so rewriting the descriptor afterwards does not change
    // which resource is cleared.
    DescriptorHeap* heap = DescriptorHeap::FromHandle(handle.ptr);
    Descriptor* d = heap ? heap->At(handle.ptr) : nullptr;
    if (d == nullptr || d->kind != DescriptorKind::Rtv) {
        record_->Message("ClearRenderTargetView: the handle is not a render-target view.");
        return;
    }
    const Descriptor view = *d;
    const gpu::Float4 c{colour[0], colour[1], colour[2], colour[3]};
    Record("ClearRenderTargetView", [view, c](ExecutionState& s) {
        // The resource's state is tested in the closure, since barriers recorded earlier in the
        // list take effect only during the run.
        if (view.resource->State() != kStateRenderTarget)
            return s.Error(std::string("ClearRenderTargetView: the resource is in state ") +
                           ResourceStateName(view.resource->State()) + ", not RENDER_TARGET.");
        const auto surface = view.resource->Surface(view.format);
        for (std::uint32_t y = 0; y < surface.Height(); ++y)
            for (std::uint32_t x = 0; x < surface.Width(); ++x) surface.Store(x, y, c);
    });
}

void GraphicsCommandList::IASetPrimitiveTopology(PrimitiveTopology topology) {
    Record("IASetPrimitiveTopology", [topology](ExecutionState& s) { s.topology = topology; });
}

void GraphicsCommandList::IASetVertexBuffers(std::uint32_t startSlot, std::uint32_t count,
                                             const VertexBufferView* views) {
    std::optional<VertexBufferView> view;
    // Slot 0 is the only one kept. A call that starts at another slot, or passes no views, records
    // an empty view and so unbinds the vertex buffer.
    if (startSlot == 0 && count > 0 && views != nullptr) view = views[0];
    Record("IASetVertexBuffers(slot=" + std::to_string(startSlot) + ", stride=" +
               std::to_string(view ? view->strideInBytes : 0) + ", size=" + std::to_string(view ? view->sizeInBytes : 0) +
               ")",
           [view](ExecutionState& s) { s.vertexBuffer = view; });
}

void GraphicsCommandList::RSSetViewports(std::uint32_t count, const Viewport* viewports) {
    std::optional<Viewport> v;
    if (count > 0) v = viewports[0];
    // The casts to int shorten the log text only: a width of 640.5 is logged as 640, while the
    // closure keeps 640.5.
    Record(v ? "RSSetViewports(" + std::to_string(int(v->topLeftX)) + ", " + std::to_string(int(v->topLeftY)) + ", " +
                   std::to_string(int(v->width)) + ", " + std::to_string(int(v->height)) + ")"
             : std::string("RSSetViewports()"),
           [v](ExecutionState& s) { s.viewport = v; });
}

void GraphicsCommandList::RSSetScissorRects(std::uint32_t count, const Rect* rects) {
    std::optional<Rect> r;
    if (count > 0) r = rects[0];
    Record(r ? "RSSetScissorRects(" + std::to_string(r->left) + ", " + std::to_string(r->top) + ", " +
                   std::to_string(r->right) + ", " + std::to_string(r->bottom) + ")"
             : std::string("RSSetScissorRects()"),
           [r](ExecutionState& s) { s.scissor = r; });
}

void GraphicsCommandList::DrawInstanced(std::uint32_t vertexCount, std::uint32_t instanceCount,
                                        std::uint32_t startVertex, std::uint32_t) {
    Record("DrawInstanced(" + std::to_string(vertexCount) + ", " + std::to_string(instanceCount) + ")",
           [=](ExecutionState& s) {
               // Each instance repeats the full draw with all its checks, so a bad state is
               // reported once per instance. Zero instances draw nothing and report nothing.
               for (std::uint32_t i = 0; i < instanceCount; ++i) RunDraw(s, vertexCount, startVertex);
           });
}

void GraphicsCommandList::Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    Record("Dispatch(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ")",
           [=](ExecutionState& s) { RunDispatch(s, x, y, z); });
}

void GraphicsCommandList::CopyTextureRegion(const TextureCopyLocation* dst, std::uint32_t dstX, std::uint32_t dstY,
                                            std::uint32_t dstZ, const TextureCopyLocation* src, const void* srcBox) {
    // The null tests come first because the later conditions read through these pointers.
    // Unsupported forms are refused while recording, so the closure can assume a whole-texture
    // copy from a placed footprint.
    if (dst == nullptr || src == nullptr || dst->resource == nullptr || src->resource == nullptr ||
        dst->type != TextureCopyType::SubresourceIndex || dst->subresourceIndex != 0 ||
        src->type != TextureCopyType::PlacedFootprint || dstX != 0 || dstY != 0 || dstZ != 0 || srcBox != nullptr) {
        record_->Message("CopyTextureRegion: only whole footprints from a buffer into texture subresource 0.");
        return;
    }
    auto target = RefPtr<Resource>::Share(dst->resource);
    auto source = RefPtr<Resource>::Share(src->resource);
    const PlacedSubresourceFootprint placed = src->placedFootprint;
    Record("CopyTextureRegion", [target, source, placed](ExecutionState& s) {
        if (target->State() != kStateCopyDest)
            return s.Error(std::string("CopyTextureRegion: the destination is in state ") +
                           ResourceStateName(target->State()) + ", not COPY_DEST.");
        const auto desc = target->GetDesc();
        const std::uint64_t rowBytes = std::uint64_t(target->RowPitch());
        const auto& f = placed.footprint;
        // The last row needs only its texels, not a full pitch. For a 4 by 3 texture with 4-byte
        // texels, rowBytes is 16; with a row pitch of 256 and offset 0 the buffer must hold 256 *
        // 2 + 16 = 528 bytes.
        if (f.width != desc.width || f.height != desc.height || f.format != desc.format || f.rowPitch < rowBytes ||
            placed.offset + std::uint64_t(f.rowPitch) * (f.height - 1) + rowBytes > source->Bytes().size())
            return s.Error("CopyTextureRegion: the footprint does not match the texture or its buffer.");
        // Rows are copied one at a time because the pitches can differ: the buffer advances by the
        // footprint's pitch, the texture by rowBytes. In the case above, row 2 is read from byte
        // 512 and written to byte 32.
        for (std::uint32_t y = 0; y < f.height; ++y)
            std::copy_n(source->Bytes().begin() + static_cast<std::ptrdiff_t>(placed.offset + std::uint64_t(f.rowPitch) * y),
                        rowBytes, target->Bytes().begin() + static_cast<std::ptrdiff_t>(rowBytes * y));
    });
}

// Leaves commands_ untouched, so the same list can run again. Each name is logged before its
// command runs, so commands that then fail appear in the log too.
void GraphicsCommandList::Execute() {
    ExecutionState state;
    state.record = record_.get();
    for (auto& [name, command] : commands_) {
        record_->Command(name);
        command(state);
    }
}

}  // namespace vaxo::platform::d3d12
