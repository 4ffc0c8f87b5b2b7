/*
 * Gives each descriptor heap its own range of handle values and turns a handle back into the heap
 * and slot it names. Construction claims a range and registers the heap, destruction removes it,
 * and a lookup finds the nearest base at or below the handle before the heap checks the fit. One
 * mutex guards the shared map and counter.
 */
#include <map>
#include <mutex>

#include "platform/d3d12/d3d12.hpp"

namespace vaxo::platform::d3d12 {
namespace {

// Live heaps by the first handle value, so that a handle resolves only inside a heap that exists.
struct HandleSpace {
    std::mutex mutex;
    std::map<std::size_t, DescriptorHeap*> heaps;
    // Ranges start above zero, so a zero handle resolves to no heap.
    std::size_t next = 0x10000;
};
HandleSpace& Handles() {
    static HandleSpace space;
    return space;
}

}  // namespace

DescriptorHeap::DescriptorHeap(const DescriptorHeapDesc& desc, std::uint32_t increment)
    : desc_(desc), increment_(increment), descriptors_(desc.numDescriptors) {
    auto& space = Handles();
    std::lock_guard lock(space.mutex);
    base_ = space.next;
    // One spare slot separates heaps: 4 descriptors at increment 32 take 160 bytes, so the
    // one-past-the-end handle at base + 128 is not the next heap's start.
    space.next += (std::size_t(desc.numDescriptors) + 1) * increment;
    space.heaps[base_] = this;
}

DescriptorHeap::~DescriptorHeap() {
    auto& space = Handles();
    std::lock_guard lock(space.mutex);
    space.heaps.erase(base_);
}

GpuDescriptorHandle DescriptorHeap::GetGPUDescriptorHandleForHeapStart() const {
    return {(desc_.flags & kDescriptorHeapShaderVisible) ? std::uint64_t(base_) : 0};
}

bool DescriptorHeap::Contains(std::size_t handle) const {
    // A handle between two slots is refused too, since At divides by the increment and would round
    // it down.
    return handle >= base_ && handle < base_ + descriptors_.size() * increment_ && (handle - base_) % increment_ == 0;
}

Descriptor* DescriptorHeap::At(std::size_t handle) {
    return Contains(handle) ? &descriptors_[(handle - base_) / increment_] : nullptr;
}

DescriptorHeap* DescriptorHeap::FromHandle(std::size_t handle) {
    auto& space = Handles();
    std::lock_guard lock(space.mutex);
    // upper_bound finds the first base above the handle, so the candidate is the entry before it;
    // at begin() every base is higher.
    auto it = space.heaps.upper_bound(handle);
    if (it == space.heaps.begin()) return nullptr;
    --it;
    return it->second->Contains(handle) ? it->second : nullptr;
}

}  // namespace vaxo::platform::d3d12
