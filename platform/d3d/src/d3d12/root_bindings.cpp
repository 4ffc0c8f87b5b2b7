/*
 * Turns a root signature and the arguments set on a command list into per-register slots that
 * draws and dispatches read directly. ResolveBindings fills in the static samplers, then walks the
 * parameters, sending root constant buffers and descriptor tables to their own helpers. Each
 * helper checks addresses, descriptor kinds and resource states before it fills a slot. The first
 * failure is reported through the execution state and stops the walk, so `out` may then be partly
 * filled and must not be used.
 */
#include <algorithm>

#include "execution_state.hpp"

namespace vaxo::platform::d3d12 {
namespace {

// Extra states do no harm: a resource in both shader-resource states passes when only the pixel
// one is needed.
bool StateAllows(std::uint32_t state, std::uint32_t needed) { return (state & needed) == needed; }

// Grows the table to reach the register, leaving the registers between empty. Growing may move the
// slots, so the reference must be used before the next call.
template <class T>
std::optional<T>& Slot(std::vector<std::optional<T>>& slots, std::uint32_t reg) {
    if (slots.size() <= reg) slots.resize(std::size_t(reg) + 1);
    return slots[reg];
}

// A constant-buffer view by address: it must lie inside a live buffer.
bool BindConstants(ExecutionState& s, std::uint32_t reg, std::uint64_t location, std::uint32_t size,
                   StageBindings& out) {
    std::uint64_t at = 0;
    Resource* r = Resource::FromAddress(location, &at);
    // FromAddress only proves that the first byte is inside the resource, so the end is checked
    // too. In a 1024-byte buffer, offset 768 with size 256 just fits, and size 512 is refused.
    if (r == nullptr || r->GetDesc().dimension != ResourceDimension::Buffer || at + size > r->CpuBytes().size()) {
        s.Error("Constant-buffer register b" + std::to_string(reg) + " has no valid view.");
        return false;
    }
    Slot(out.constants, reg) = BoundConstants{r, at, size};
    return true;
}

// A root view carries no size: the program reads what it declares, up to the largest constant
// buffer, and never past the end of the buffer.
bool BindRootConstants(ExecutionState& s, std::uint32_t reg, std::uint64_t location, StageBindings& out) {
    constexpr std::uint64_t kMaxConstantBufferBytes = 65536;
    std::uint64_t at = 0;
    const Resource* r = Resource::FromAddress(location, &at);
    // At offset 256, a 1000-byte buffer gives 744 bytes and a 100000-byte buffer is capped at
    // 65536. An address that resolves to nothing gives 0 here and is then reported by
    // BindConstants, which looks it up again.
    const std::uint64_t left = r != nullptr ? r->Size() - at : 0;
    return BindConstants(s, reg, location, static_cast<std::uint32_t>(std::min(left, kMaxConstantBufferBytes)), out);
}

bool BindTable(ExecutionState& s, std::uint32_t index, const RootTable& table, GpuDescriptorHandle handle,
               std::uint32_t resourceState, StageBindings& out) {
    DescriptorHeap* heap = DescriptorHeap::FromHandle(handle.ptr);
    // A handle into a live heap is not enough: the heap must also be among those set on the
    // command list.
    const bool heapIsSet = std::any_of(s.heaps.begin(), s.heaps.end(), [&](auto& h) { return h.get() == heap; });
    if (heap == nullptr || !heapIsSet) {
        s.Error("Descriptor table " + std::to_string(index) + " does not lie in a heap set on the command list.");
        return false;
    }
    const std::size_t increment = heap->Increment();
    // The running position in the table, carried from one range to the next. Appended ranges of 3
    // and 2 descriptors take positions 0 to 2 and 3 to 4. An explicit offset of 8 moves the count
    // there, and a later appended range goes on from its end.
    std::uint32_t offset = 0;
    for (const DescriptorRange& range : table.ranges) {
        if (range.offsetInDescriptorsFromTableStart != kDescriptorRangeOffsetAppend)
            offset = range.offsetInDescriptorsFromTableStart;
        // The offset advances in the loop header, so descriptors skipped by `continue` still take
        // up their place.
        for (std::uint32_t i = 0; i < range.numDescriptors; ++i, ++offset) {
            Descriptor* d = heap->At(handle.ptr + offset * increment);
            if (d == nullptr) {
                s.Error("Descriptor table " + std::to_string(index) + " runs past the end of its heap.");
                return false;
            }
            const std::uint32_t reg = range.baseShaderRegister + i;
            // A register the program does not declare may stay unwritten; a null constant-buffer
            // view is legal. Both leave the register empty.
            if (d->kind == DescriptorKind::None) continue;
            if (range.rangeType == DescriptorRangeType::Cbv) {
                // Only location and size both 0 count as a null view. A zero location with a size
                // goes on to BindConstants and fails there, as no resource lives at address 0.
                if (d->kind == DescriptorKind::Cbv && d->bufferLocation == 0 && d->sizeInBytes == 0) continue;
                if (d->kind != DescriptorKind::Cbv) {
                    s.Error("Constant-buffer register b" + std::to_string(reg) + " has no valid view.");
                    return false;
                }
                if (!BindConstants(s, reg, d->bufferLocation, d->sizeInBytes, out)) return false;
                continue;
            }
            const bool uav = range.rangeType == DescriptorRangeType::Uav;
            const DescriptorKind want = uav ? DescriptorKind::Uav : DescriptorKind::Srv;
            if (d->kind != want || !d->resource) {
                s.Error(std::string(uav ? "Unordered-access register u" : "Shader-resource register t") +
                        std::to_string(reg) + " has no view of that kind.");
                return false;
            }
            // Shader resources need the state the caller names for its stage, while unordered
            // access has just one state.
            const std::uint32_t needed = uav ? kStateUnorderedAccess : resourceState;
            // Only default-heap resources are held to this check. Direct3D 12 keeps upload and
            // readback heaps in a fixed state, so they cannot be moved to the one asked for.
            if (d->resource->Heap() == HeapType::Default && !StateAllows(d->resource->State(), needed)) {
                s.Error(std::string("A resource read or written by the shader is in state ") +
                        ResourceStateName(d->resource->State()) + ", not " + ResourceStateName(needed) + ".");
                return false;
            }
            Slot(uav ? out.unorderedAccess : out.resources, reg) = BoundView{d->resource.get(), d->format};
        }
    }
    return true;
}

}  // namespace

// Slots are overwritten but never cleared, so `out` should start empty for each stage. When two
// parameters name the same register, the later one wins.
bool ResolveBindings(ExecutionState& s, const RootSignature& root, const RootArguments& arguments,
                     ShaderVisibility stage, std::uint32_t resourceState, StageBindings& out) {
    // The pixel and compute stages see every static sampler, as the CPU programs always have.
    for (const auto& sampler : root.StaticSamplers())
        if (stage != ShaderVisibility::Vertex || sampler.shaderVisibility != ShaderVisibility::Pixel)
            Slot(out.samplers, sampler.shaderRegister) = sampler;
    for (std::uint32_t index = 0; index < root.Tables().size(); ++index) {
        // The index counts all parameters, including those skipped for visibility, because the
        // arguments are keyed by that same position.
        const RootTable& table = root.Tables()[index];
        if (table.visibility != ShaderVisibility::All && table.visibility != stage)
            continue;
        // A parameter that was never set leaves its registers empty, as unused parameters are legal.
        const auto bound = arguments.find(index);
        if (bound == arguments.end()) continue;
        const bool ok = table.type == RootParameterType::Cbv
                            ? BindRootConstants(s, table.descriptor.shaderRegister, bound->second.bufferLocation, out)
                            : BindTable(s, index, table, bound->second.table, resourceState, out);
        if (!ok) return false;
    }
    return true;
}

}  // namespace vaxo::platform::d3d12
