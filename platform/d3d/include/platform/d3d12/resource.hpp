#pragma once
// Resources of Direct3D 12: buffers and 2D textures with a tracked state. Bytes on the CPU side
// are what upload and read-back heaps map; a texture that GL draws into gets a GL copy, and the
// two are kept coherent lazily (each side is brought up to date when used after the other changed).
// A texture's CPU bytes are made only when the CPU first touches them: one GL works on alone
// starts zeroed on GL, with no panel-sized buffer to fill and upload.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/dxgi_format.hpp"
#include "platform/d3d11/ref_ptr.hpp"
#include "platform/d3d11/texel_surface.hpp"

namespace vaxo::platform::d3d12 {

using dxgi::Format;
using dxgi::HResult;

enum class ResourceDimension { Buffer, Texture2D };
enum class TextureLayout { Unknown, RowMajor };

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
    std::uint64_t width = 0;
    std::uint32_t height = 1;
    std::uint16_t depthOrArraySize = 1;
    std::uint16_t mipLevels = 1;  // 0: the full chain (only mip 0 is stored)
    Format format = Format::Unknown;
    SampleDesc sampleDesc;
    TextureLayout layout = TextureLayout::Unknown;
    std::uint32_t flags = kResourceFlagNone;
};

enum class HeapType { Default, Upload, Readback };

struct Range {
    std::size_t begin = 0, end = 0;
};

class LazyGlBackend;
class GlTexture;

class Resource final : public RefCounted {
public:
    Resource(const ResourceDesc& desc, HeapType heap, std::uint32_t initialState,
             std::shared_ptr<LazyGlBackend> gl = nullptr);
    ~Resource() override;

    ResourceDesc GetDesc() const { return desc_; }
    std::uint64_t GetGPUVirtualAddress() const { return address_; }
    HResult Map(std::uint32_t subresource, const Range* readRange, void** data);
    void Unmap(std::uint32_t subresource, const Range* writtenRange);

    HeapType Heap() const { return heap_; }
    std::uint32_t State() const { return state_; }
    void SetState(std::uint32_t state) { state_ = state; }
    // Up to date with what GL drew; the caller may write them.
    std::vector<std::byte>& Bytes();
    // A buffer's bytes as they stand, for the GL side's own uploads.
    const std::vector<std::byte>& CpuBytes() const { return bytes_; }
    // The resource's size in bytes (textures: rows tightly packed).
    std::size_t Size() const { return size_; }
    // The texture's GL copy, made and brought up to date on first use, seen through `viewFormat`
    // (a typed member of a typeless texture's family; Unknown: the texture's own format); 0 when
    // its format has no GL form. Call inside the GL side's scope.
    unsigned GlTextureForGl(Format viewFormat = Format::Unknown);
    // The same GL texture, opened in the device's GL scope, for another context of the device's
    // share group to read in place (a runtime composing an application's images); 0 for a
    // buffer, a format without a GL form, or a device without GL.
    unsigned SharedGlTexture();
    // GL wrote the texture; the CPU bytes are stale until read.
    void MarkGlNewer();
    // True once the texture has a GL copy, so GL work on it beats touching the bytes.
    bool HasGlTexture() const { return glTexture_ != nullptr; }
    std::uint32_t RowPitch() const;
    dxgi::TexelSurface Surface(Format viewFormat);
    // Every texel to one colour, on GL when the texture lives there.
    void Clear(Format viewFormat, const dxgi::Float4& colour);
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
    std::size_t size_ = 0;
    std::vector<std::byte> bytes_;
    std::uint32_t mapCount_ = 0;
    std::string name_;
    std::shared_ptr<LazyGlBackend> gl_;
    std::unique_ptr<GlTexture> glTexture_;
};

}  // namespace vaxo::platform::d3d12
