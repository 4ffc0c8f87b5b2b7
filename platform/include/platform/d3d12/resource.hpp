/*
 * Models a buffer or 2D texture as a reference-counted object whose contents are a byte vector in
 * ordinary memory. A ResourceDesc, a heap type and a starting state go in at construction.
 * Afterwards the state is a plain word that callers read with State and replace with SetState.
 * Surface gives shaders a typed view, and FromAddress leads from a GPU virtual address back to the
 * resource.
 */
#pragma once
// Resources of the software Direct3D 12: buffers and 2D textures with a tracked state.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d11/dxgi_format.hpp"
#include "platform/d3d11/ref_ptr.hpp"
#include "platform/d3d11/software_pipeline.hpp"

namespace vaxo::platform::d3d12 {

using dxgi::Format;
using dxgi::HResult;

enum class ResourceDimension { Buffer, Texture2D };
enum class TextureLayout { Unknown, RowMajor };

// Unscoped with a fixed 32-bit type, so that values combine with | and fit ResourceDesc::flags
// without a cast.
enum ResourceFlag : std::uint32_t {
    kResourceFlagNone = 0,
    kAllowRenderTarget = 0x1,
    kAllowUnorderedAccess = 0x4,
};

enum ResourceState : std::uint32_t {
    kStateCommon = 0,
    kStateVertexAndConstantBuffer = 0x1,
    kStateRenderTarget = 0x4,
    kStateUnorderedAccess = 0x8,
    kStateNonPixelShaderResource = 0x40,
    kStatePixelShaderResource = 0x80,
    kStateCopyDest = 0x400,
    kStateCopySource = 0x800,
    // The sum is 0xAC3. It holds none of the write bits 0x4, 0x8 and 0x400, and a single read
    // state must be tested in it with a mask, not with equality.
    kStateGenericRead = 0x1 | 0x2 | 0x40 | 0x80 | 0x200 | 0x800,
};
const char* ResourceStateName(std::uint32_t state);

struct SampleDesc {
    std::uint32_t count = 1;
    std::uint32_t quality = 0;
};

struct ResourceDesc {
    ResourceDimension dimension = ResourceDimension::Buffer;
    std::uint64_t alignment = 0;
    // As in Direct3D 12, bytes for a buffer and texels for a texture.
    std::uint64_t width = 0;
    std::uint32_t height = 1;
    std::uint16_t depthOrArraySize = 1;
    std::uint16_t mipLevels = 1;  // 0: the full chain (only mip 0 is stored)
    Format format = Format::Unknown;
    SampleDesc sampleDesc;
    TextureLayout layout = TextureLayout::Unknown;
    std::uint32_t flags = kResourceFlagNone;
};

enum class HeapType { Default, Upload };

struct Range {
    std::size_t begin = 0, end = 0;
};

class Resource final : public RefCounted {
public:
    Resource(const ResourceDesc& desc, HeapType heap, std::uint32_t initialState);
    ~Resource() override;

    ResourceDesc GetDesc() const { return desc_; }
    std::uint64_t GetGPUVirtualAddress() const { return address_; }
    HResult Map(std::uint32_t subresource, const Range* readRange, void** data);
    void Unmap(std::uint32_t subresource, const Range* writtenRange);

    HeapType Heap() const { return heap_; }
    std::uint32_t State() const { return state_; }
    // Overwrites the whole mask without checking the previous state; nothing is merged.
    void SetState(std::uint32_t state) { state_ = state; }
    // This is the live storage, not a copy: resizing it can invalidate pointers taken into it
    // earlier.
    std::vector<std::byte>& Bytes() { return bytes_; }
    std::uint32_t RowPitch() const;
    // A TexelSurface carries a bare pointer and no reference count, so the resource must be kept
    // alive while the surface is in use.
    gpu::TexelSurface Surface(Format viewFormat);
    // A debug name, as SetName gives one on the real API.
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& GetName() const { return name_; }

    // The live resource whose address range holds `address`, or null.
    static Resource* FromAddress(std::uint64_t address, std::uint64_t* offset);

private:
    ResourceDesc desc_;
    HeapType heap_;
    std::uint32_t state_;
    std::uint64_t address_;
    std::vector<std::byte> bytes_;
    std::uint32_t mapCount_ = 0;
    std::string name_;
};

}  // namespace vaxo::platform::d3d12
