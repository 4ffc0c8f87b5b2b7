/*
 * Records commands as named closures and replays them in order against one ExecutionState. While
 * recording, handles and arguments are checked and copied, and a bad one leaves a message in the
 * record. Resource states, bindings and most buffer ranges are checked during replay, because they
 * depend on the commands that ran before. State commands only fill in the ExecutionState; draws
 * and dispatches check what has gathered there and pass it on to GL. Reset opens a list for
 * recording and Close ends it, while the commands stay until the next Reset, so a list can be
 * replayed more than once.
 */
#include <algorithm>
#include <cstring>
#include <optional>

#include "../bounded_log.hpp"
#include "execution_state.hpp"

namespace vaxo::platform::d3d12 {

// Both logs share one mutex, so Command and Message may be called from different threads.
void DebugRecord::Command(std::string text) {
    std::lock_guard lock(mutex);
    AppendBounded(commands, std::move(text));
}
void DebugRecord::Message(std::string text) {
    std::lock_guard lock(mutex);
    AppendBounded(messages, std::move(text));
}

namespace {

// Checks the gathered state in an order that lets later tests dereference what earlier ones found
// present. A failed check drops this draw only; Execute goes on with the next command.
void RunDraw(ExecutionState& s, std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t startVertex) {
    if (!s.pipeline || s.pipeline->type != PipelineType::Graphics) return s.Error("Draw: no graphics pipeline state is set.");
    // Signatures are compared by identity, so two separate objects with equal contents do not
    // match.
    if (!s.graphicsRoot || s.graphicsRoot.get() != s.pipeline->rootSignature.get())
        return s.Error("Draw: the graphics root signature does not match the pipeline state's.");
    if (!s.renderTarget || !s.viewport || !s.vertexBuffer || s.topology != PrimitiveTopology::TriangleList)
        return s.Error("Draw: render target, viewport, vertex buffer and triangle-list topology are needed.");
    CheckedDraw draw;
    draw.target = s.renderTarget->resource.get();
    draw.targetFormat = s.renderTarget->format;
    // The state is the one left by the barriers replayed so far, which is why it cannot be tested
    // while recording.
    if (draw.target->State() != kStateRenderTarget)
        return s.Error(std::string("Draw: the render target is in state ") + ResourceStateName(draw.target->State()) +
                       ", not RENDER_TARGET.");
    if (s.renderTarget->format != s.pipeline->renderTargetFormat)
        return s.Error("Draw: the render-target view format differs from the pipeline state's.");
    // The two stages need different resource states: non-pixel for vertex shader reads, pixel for
    // pixel shader reads. If the vertex bindings fail, the pixel bindings are not tried.
    if (!ResolveBindings(s, *s.graphicsRoot, s.graphicsArguments, ShaderVisibility::Vertex,
                         kStateNonPixelShaderResource, draw.vertex) ||
        !ResolveBindings(s, *s.graphicsRoot, s.graphicsArguments, ShaderVisibility::Pixel, kStatePixelShaderResource,
                         draw.pixel))
        return;
    // Turns the GPU address into a buffer and an offset within it. In a buffer of 1024 bytes, a
    // view at offset 256 may be up to 768 bytes long.
    draw.vertexBuffer = Resource::FromAddress(s.vertexBuffer->bufferLocation, &draw.vertexOffset);
    if (draw.vertexBuffer == nullptr ||
        draw.vertexOffset + s.vertexBuffer->sizeInBytes > draw.vertexBuffer->CpuBytes().size())
        return s.Error("Draw: the vertex-buffer view does not lie inside a live buffer.");
    draw.vertexCount = vertexCount;
    draw.instanceCount = instanceCount;
    draw.startVertex = startVertex;
    DrawOnGl(s, draw);
}

// Uses the compute root and arguments, which are kept apart from the graphics ones, so a dispatch
// between two draws leaves the draws' bindings in place.
void RunDispatch(ExecutionState& s, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (!s.pipeline || s.pipeline->type != PipelineType::Compute)
        return s.Error("Dispatch: no compute pipeline state is set.");
    if (!s.computeRoot || s.computeRoot.get() != s.pipeline->rootSignature.get())
        return s.Error("Dispatch: the compute root signature does not match the pipeline state's.");
    StageBindings bindings;
    if (!ResolveBindings(s, *s.computeRoot, s.computeArguments, ShaderVisibility::All, kStateNonPixelShaderResource,
                         bindings))
        return;
    DispatchOnGl(s, bindings, x, y, z);
}

}  // namespace

HResult CommandAllocator::Reset() {
    // Refused while a list that uses this allocator is open. There is no memory to release, as the
    // commands are stored in the list itself.
    if (InUseByOpenList) return dxgi::kFail;
    return dxgi::kOk;
}

// All recording goes through here, so a closed list takes no commands: the call is logged and
// dropped. The name is stored beside the closure for Execute to log.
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
    // Destroys the old closures and with them the references they held on resources.
    commands_.clear();
    allocator_ = RefPtr<CommandAllocator>::Share(allocator);
    allocator_->InUseByOpenList = true;
    // Must come before SetPipelineState, which records a command and would be turned away by a
    // closed list.
    open_ = true;
    if (initialState != nullptr) SetPipelineState(initialState);
    return dxgi::kOk;
}

HResult GraphicsCommandList::Close() {
    if (!open_) {
        record_->Message("Close: the command list is already closed.");
        return dxgi::kFail;
    }
    open_ = false;
    // Lets the allocator be reset again. The recorded commands are kept for Execute.
    if (allocator_) allocator_->InUseByOpenList = false;
    return dxgi::kOk;
}

void GraphicsCommandList::ResourceBarrier(std::uint32_t count, const d3d12::ResourceBarrier* barriers) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // Copied by value, with a reference taken on the resource, since the caller's array may be
        // gone by the time the command runs.
        const auto b = barriers[i];
        auto resource = RefPtr<Resource>::Share(b.resource);
        Record(std::string("ResourceBarrier(") + ResourceStateName(b.stateBefore) + " -> " +
                   ResourceStateName(b.stateAfter) + ")",
               [resource, b](ExecutionState& s) {
                   if (!resource) return s.Error("ResourceBarrier: null resource.");
                   // A wrong before state is reported but the after state is still applied, so one
                   // bad barrier does not make the later state checks fail as well.
                   if (resource->State() != b.stateBefore)
                       s.Error(std::string("ResourceBarrier: before state ") + ResourceStateName(b.stateBefore) +
                               " does not match the resource's state " + ResourceStateName(resource->State()) + ".");
                   resource->SetState(b.stateAfter);
               });
    }
}

// Leaves root signatures and arguments as they are; whether they fit the new pipeline is checked
// at the draw or dispatch.
void GraphicsCommandList::SetPipelineState(PipelineState* state) {
    auto p = RefPtr<PipelineState>::Share(state);
    Record("SetPipelineState", [p](ExecutionState& s) { s.pipeline = p; });
}

void GraphicsCommandList::SetGraphicsRootSignature(RootSignature* signature) {
    auto r = RefPtr<RootSignature>::Share(signature);
    Record("SetGraphicsRootSignature", [r](ExecutionState& s) {
        s.graphicsRoot = r;
        // Argument indices refer to the parameters of one signature, so the old ones are dropped.
        // Tables and constant buffers must be set after the signature, even when the same one is
        // set again.
        s.graphicsArguments.clear();
    });
}

void GraphicsCommandList::SetComputeRootSignature(RootSignature* signature) {
    auto r = RefPtr<RootSignature>::Share(signature);
    Record("SetComputeRootSignature", [r](ExecutionState& s) {
        s.computeRoot = r;
        // Clears the compute arguments only; the graphics ones survive.
        s.computeArguments.clear();
    });
}

void GraphicsCommandList::SetDescriptorHeaps(std::uint32_t count, DescriptorHeap* const* heaps) {
    std::vector<RefPtr<DescriptorHeap>> kept;
    // The references keep the heaps alive until the commands are cleared, whatever the caller does
    // with its array.
    for (std::uint32_t i = 0; i < count; ++i) kept.push_back(RefPtr<DescriptorHeap>::Share(heaps[i]));
    Record("SetDescriptorHeaps(count=" + std::to_string(count) + ")", [kept](ExecutionState& s) {
        for (const auto& h : kept) {
            if (!(h->GetDesc().flags & kDescriptorHeapShaderVisible))
                s.Error("SetDescriptorHeaps: a heap that is not shader-visible cannot be set.");
        }
        // Replaces the whole set, and does so even after the error above.
        s.heaps = kept;
    });
}

void GraphicsCommandList::SetGraphicsRootDescriptorTable(std::uint32_t index, GpuDescriptorHandle table) {
    // An argument pairs a table handle with a buffer address. A table leaves the address 0, and
    // setting an index again replaces both halves.
    Record("SetGraphicsRootDescriptorTable(" + std::to_string(index) + ")",
           [index, table](ExecutionState& s) { s.graphicsArguments[index] = {table, 0}; });
}

void GraphicsCommandList::SetComputeRootDescriptorTable(std::uint32_t index, GpuDescriptorHandle table) {
    // Goes into the compute arguments, which draws do not read.
    Record("SetComputeRootDescriptorTable(" + std::to_string(index) + ")",
           [index, table](ExecutionState& s) { s.computeArguments[index] = {table, 0}; });
}

// Stores the bare address: nothing is checked here and no reference is taken, so the buffer must
// stay alive until the list has run.
void GraphicsCommandList::SetGraphicsRootConstantBufferView(std::uint32_t index, std::uint64_t bufferLocation) {
    Record("SetGraphicsRootConstantBufferView(" + std::to_string(index) + ")",
           [index, bufferLocation](ExecutionState& s) { s.graphicsArguments[index] = {{}, bufferLocation}; });
}

// As for graphics, the address is kept unresolved and without a reference to its buffer.
void GraphicsCommandList::SetComputeRootConstantBufferView(std::uint32_t index, std::uint64_t bufferLocation) {
    Record("SetComputeRootConstantBufferView(" + std::to_string(index) + ")",
           [index, bufferLocation](ExecutionState& s) { s.computeArguments[index] = {{}, bufferLocation}; });
}

// Uses the first handle only. A count of 0 or a bad handle still records an empty target, so a
// later draw is refused instead of going into the previous target.
void GraphicsCommandList::OMSetRenderTargets(std::uint32_t count, const CpuDescriptorHandle* handles, bool,
                                             const CpuDescriptorHandle*) {
    // Render-target descriptors are copied when recorded, as on the real API.
    std::optional<Descriptor> target;
    if (count > 0) {
        DescriptorHeap* heap = DescriptorHeap::FromHandle(handles[0].ptr);
        Descriptor* d = heap ? heap->At(handles[0].ptr) : nullptr;
        if (d == nullptr || d->kind != DescriptorKind::Rtv) {
            record_->Message("OMSetRenderTargets: the handle is not a render-target view.");
        } else {
            // The copy lets the caller overwrite the heap slot before the list runs.
            target = *d;
        }
    }
    Record("OMSetRenderTargets(count=" + std::to_string(count) + ")",
           [target](ExecutionState& s) { s.renderTarget = target; });
}

void GraphicsCommandList::ClearRenderTargetView(CpuDescriptorHandle handle, const float colour[4], std::uint32_t,
                                                const Rect*) {
    DescriptorHeap* heap = DescriptorHeap::FromHandle(handle.ptr);
    Descriptor* d = heap ? heap->At(handle.ptr) : nullptr;
    // Unlike OMSetRenderTargets, a bad handle records nothing, as there is no state to reset.
    if (d == nullptr || d->kind != DescriptorKind::Rtv) {
        record_->Message("ClearRenderTargetView: the handle is not a render-target view.");
        return;
    }
    // View and colour are both copied, so the descriptor slot and the caller's array may change
    // after this call.
    const Descriptor view = *d;
    const dxgi::Float4 c{colour[0], colour[1], colour[2], colour[3]};
    Record("ClearRenderTargetView", [view, c](ExecutionState& s) {
        // Tested at replay, after any earlier barrier in the list has taken effect. The target
        // need not be the one set by OMSetRenderTargets.
        if (view.resource->State() != kStateRenderTarget)
            return s.Error(std::string("ClearRenderTargetView: the resource is in state ") +
                           ResourceStateName(view.resource->State()) + ", not RENDER_TARGET.");
        view.resource->Clear(view.format, c);
    });
}

// Any topology can be recorded, but RunDraw accepts only triangle lists.
void GraphicsCommandList::IASetPrimitiveTopology(PrimitiveTopology topology) {
    Record("IASetPrimitiveTopology", [topology](ExecutionState& s) { s.topology = topology; });
}

void GraphicsCommandList::IASetVertexBuffers(std::uint32_t startSlot, std::uint32_t count,
                                             const VertexBufferView* views) {
    std::optional<VertexBufferView> view;
    // Only slot 0 is kept. A call that starts at another slot, or has no views, records an empty
    // view, and RunDraw then refuses to draw until a new one is set.
    if (startSlot == 0 && count > 0 && views != nullptr) view = views[0];
    Record("IASetVertexBuffers(slot=" + std::to_string(startSlot) + ", stride=" +
               std::to_string(view ? view->strideInBytes : 0) + ", size=" + std::to_string(view ? view->sizeInBytes : 0) +
               ")",
           [view](ExecutionState& s) { s.vertexBuffer = view; });
}

void GraphicsCommandList::RSSetViewports(std::uint32_t count, const Viewport* viewports) {
    std::optional<Viewport> v;
    // Only the first viewport counts, and a count of 0 unsets it.
    if (count > 0) v = viewports[0];
    // The whole numbers are for the log text alone: a left edge of 10.5 is logged as 10, while the
    // command keeps 10.5.
    Record(v ? "RSSetViewports(" + std::to_string(int(v->topLeftX)) + ", " + std::to_string(int(v->topLeftY)) + ", " +
                   std::to_string(int(v->width)) + ", " + std::to_string(int(v->height)) + ")"
             : std::string("RSSetViewports()"),
           [v](ExecutionState& s) { s.viewport = v; });
}

void GraphicsCommandList::RSSetScissorRects(std::uint32_t count, const Rect* rects) {
    std::optional<Rect> r;
    // A count of 0 leaves the rectangle empty, which unsets the scissor at replay.
    if (count > 0) r = rects[0];
    Record(r ? "RSSetScissorRects(" + std::to_string(r->left) + ", " + std::to_string(r->top) + ", " +
                   std::to_string(r->right) + ", " + std::to_string(r->bottom) + ")"
             : std::string("RSSetScissorRects()"),
           [r](ExecutionState& s) { s.scissor = r; });
}

// The start instance is ignored. The closure holds the counts by value, and RunDraw judges them
// against the state at that point of the replay.
void GraphicsCommandList::DrawInstanced(std::uint32_t vertexCount, std::uint32_t instanceCount,
                                        std::uint32_t startVertex, std::uint32_t) {
    Record("DrawInstanced(" + std::to_string(vertexCount) + ", " + std::to_string(instanceCount) + ")",
           [=](ExecutionState& s) { RunDraw(s, vertexCount, instanceCount, startVertex); });
}

void GraphicsCommandList::Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // Only the group counts are fixed now; the pipeline and bindings are those in force when the
    // command is replayed.
    Record("Dispatch(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ")",
           [=](ExecutionState& s) { RunDispatch(s, x, y, z); });
}

// Copies a whole texture to or from a buffer; which side is the texture decides the direction.
void GraphicsCommandList::CopyTextureRegion(const TextureCopyLocation* dst, std::uint32_t dstX, std::uint32_t dstY,
                                            std::uint32_t dstZ, const TextureCopyLocation* src, const void* srcBox) {
    const auto isTexture = [](const TextureCopyLocation* l) {
        return l->type == TextureCopyType::SubresourceIndex && l->subresourceIndex == 0 &&
               l->resource->GetDesc().dimension == ResourceDimension::Texture2D;
    };
    const auto isFootprint = [](const TextureCopyLocation* l) {
        return l->type == TextureCopyType::PlacedFootprint &&
               l->resource->GetDesc().dimension == ResourceDimension::Buffer;
    };
    // The null tests come first because the two helpers dereference the resource. Exactly one side
    // must be a texture and the other a buffer.
    if (dst == nullptr || src == nullptr || dst->resource == nullptr || src->resource == nullptr || dstX != 0 ||
        dstY != 0 || dstZ != 0 || srcBox != nullptr ||
        !((isTexture(dst) && isFootprint(src)) || (isFootprint(dst) && isTexture(src)))) {
        record_->Message("CopyTextureRegion: only whole footprints between a buffer and texture subresource 0.");
        return;
    }
    const bool upload = isTexture(dst);
    auto texture = RefPtr<Resource>::Share(upload ? dst->resource : src->resource);
    auto buffer = RefPtr<Resource>::Share(upload ? src->resource : dst->resource);
    // The footprint describes the layout in the buffer, so it comes from the buffer's side of the
    // copy.
    const PlacedSubresourceFootprint placed = upload ? src->placedFootprint : dst->placedFootprint;
    Record("CopyTextureRegion", [texture, buffer, placed, upload](ExecutionState& s) {
        // The texture must be the destination of an upload or the source of a read-back. Only its
        // state is tested, not the buffer's.
        const std::uint32_t needed = upload ? kStateCopyDest : kStateCopySource;
        if (texture->State() != needed)
            return s.Error(std::string("CopyTextureRegion: the texture is in state ") +
                           ResourceStateName(texture->State()) + ", not " + ResourceStateName(needed) + ".");
        const auto desc = texture->GetDesc();
        const std::uint64_t rowBytes = std::uint64_t(texture->RowPitch());
        const auto& f = placed.footprint;
        // The last row needs only its texels, not the full pitch: with 400 bytes of texels, a
        // pitch of 512 and 3 rows, the copy needs 2 * 512 + 400 = 1424 bytes after the offset.
        if (f.width != desc.width || f.height != desc.height || f.format != desc.format || f.rowPitch < rowBytes ||
            placed.offset + std::uint64_t(f.rowPitch) * (f.height - 1) + rowBytes > buffer->CpuBytes().size())
            return s.Error("CopyTextureRegion: the footprint does not match the texture or its buffer.");
        std::byte* texels = texture->Bytes().data();
        std::byte* rows = buffer->Bytes().data() + placed.offset;
        // Goes row by row because the two pitches can differ: buffer rows are f.rowPitch apart,
        // texture rows rowBytes apart. Padding in the buffer is neither read nor written.
        for (std::uint32_t y = 0; y < f.height; ++y) {
            std::byte* row = rows + std::uint64_t(f.rowPitch) * y;
            std::byte* texelRow = texels + rowBytes * y;
            std::copy_n(upload ? row : texelRow, rowBytes, upload ? texelRow : row);
        }
    });
}

void GraphicsCommandList::CopyBufferRegion(Resource* dst, std::uint64_t dstOffset, Resource* src,
                                           std::uint64_t srcOffset, std::uint64_t numBytes) {
    if (dst == nullptr || src == nullptr || dst->GetDesc().dimension != ResourceDimension::Buffer ||
        src->GetDesc().dimension != ResourceDimension::Buffer) {
        record_->Message("CopyBufferRegion: both resources must be buffers.");
        return;
    }
    // The references keep both buffers alive until the list is reset. Heap, state and range are
    // tested at replay.
    auto target = RefPtr<Resource>::Share(dst);
    auto source = RefPtr<Resource>::Share(src);
    Record("CopyBufferRegion(" + std::to_string(numBytes) + ")",
           [target, source, dstOffset, srcOffset, numBytes](ExecutionState& s) {
               // Upload heaps stay in GENERIC_READ and read-back heaps in COPY_DEST for their lives.
               if (target->Heap() == HeapType::Default && target->State() != kStateCopyDest)
                   return s.Error(std::string("CopyBufferRegion: the destination is in state ") +
                                  ResourceStateName(target->State()) + ", not COPY_DEST.");
               if (target->Heap() == HeapType::Upload)
                   return s.Error("CopyBufferRegion: an upload-heap buffer cannot be a copy destination.");
               const std::uint64_t targetSize = target->CpuBytes().size(), sourceSize = source->CpuBytes().size();
               // Subtracts instead of adding, so huge values cannot wrap past the test. With a
               // target of 256 bytes and an offset of 200, 56 bytes are left and a copy of 100 is
               // refused.
               if (dstOffset > targetSize || numBytes > targetSize - dstOffset || srcOffset > sourceSize ||
                   numBytes > sourceSize - srcOffset)
                   return s.Error("CopyBufferRegion: the range runs past the end of a buffer.");
               // Source and destination may be the same buffer with overlapping ranges, which
               // memcpy does not allow.
               std::memmove(target->Bytes().data() + dstOffset, source->CpuBytes().data() + srcOffset, numBytes);
           });
}

void GraphicsCommandList::Execute() {
    // Starts empty on each run, so no pipeline, binding or target carries over from an earlier
    // replay.
    ExecutionState state;
    state.record = record_.get();
    for (auto& [name, command] : commands_) {
        // Logged before the command runs, so the log also names a command that then reports an
        // error.
        record_->Command(name);
        command(state);
    }
}

}  // namespace vaxo::platform::d3d12
