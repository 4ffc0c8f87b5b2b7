/*
 * The constructor creates and maps the buffer, Write copies into that mapping, and View describes
 * the same memory to the GPU.
 */
#pragma once
// A Direct3D 12 upload buffer that stays mapped for its whole life; the renderers write their
// constant blocks straight into it.
#include <algorithm>
#include <cstring>

#include "compositor/d3d12_graphics_utility.hpp"

namespace vaxo::zorq::renderer_parts {

struct MappedUploadBuffer {
    MappedUploadBuffer(platform::d3d12::Device* device, std::uint32_t nodeMask, std::uint32_t bytes) : size(bytes) {
        namespace d3d = platform::d3d12;
        const d3d::HeapProperties heap{d3d::HeapType::Upload, nodeMask, nodeMask};
        d3d::ResourceDesc desc;
        desc.dimension = d3d::ResourceDimension::Buffer;
        desc.width = bytes;
        desc.layout = d3d::TextureLayout::RowMajor;
        // A throw here or at Map ends construction, so the destructor, which needs a live
        // resource, does not run.
        d3d12_graphics_utility::ThrowIfFailed(
            device->CreateCommittedResource(heap, 0, desc, d3d::kStateGenericRead, nullptr, resource));
        void* data = nullptr;
        d3d12_graphics_utility::ThrowIfFailed(resource->Map(0, nullptr, &data));
        mapped = static_cast<std::byte*>(data);
    }
    ~MappedUploadBuffer() { resource->Unmap(0, nullptr); }
    // A copy would share the mapping and unmap it a second time.
    MappedUploadBuffer(const MappedUploadBuffer&) = delete;
    MappedUploadBuffer& operator=(const MappedUploadBuffer&) = delete;

    platform::d3d12::ConstantBufferViewDesc View() const { return {resource->GetGPUVirtualAddress(), size}; }
    // Copying starts at byte 0 and stops at `size`: a 400-byte block in a 256-byte buffer keeps
    // its first 256 bytes.
    void Write(const void* block, std::size_t bytes) const { std::memcpy(mapped, block, std::min<std::size_t>(bytes, size)); }

    std::uint32_t size;
    platform::RefPtr<platform::d3d12::Resource> resource;
    std::byte* mapped = nullptr;
};

}  // namespace vaxo::zorq::renderer_parts
