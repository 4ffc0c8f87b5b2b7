#pragma once
// What the Direct3D 12 light-field renderer holds its textures and constants in: referenced
// textures with the format their views use, mapped 256-byte constant buffers and filled
// lookup-table textures.
#include <cstdint>
#include <memory>

#include "compositor/d3d12_graphics_utility.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {

namespace d3d = platform::d3d12;
namespace util = d3d12_graphics_utility;
using platform::RefPtr;
using platform::dxgi::Format;

struct D3d12Texture {
    RefPtr<d3d::Resource> resource;
    Format format = Format::Unknown;
};

// A constant buffer in an upload heap, mapped for its whole life.
class UploadBuffer {
public:
    UploadBuffer(d3d::Device* device, std::uint32_t nodeMask, std::uint32_t size = 256);
    ~UploadBuffer();
    UploadBuffer(const UploadBuffer&) = delete;
    UploadBuffer& operator=(const UploadBuffer&) = delete;

    d3d::ConstantBufferViewDesc View() const { return {address_, size_}; }
    std::byte* Mapped() const { return mapped_; }
    std::uint32_t Size() const { return size_; }
    // Copies bytes into the start of the buffer; a block larger than the buffer is cut.
    void Write(const void* data, std::size_t bytes) const;

private:
    RefPtr<d3d::Resource> resource_;
    std::byte* mapped_ = nullptr;
    std::uint64_t address_ = 0;
    std::uint32_t size_ = 0;
};

std::unique_ptr<UploadBuffer> MakeUploadBuffer(d3d::Device* device, std::uint32_t nodeMask);

// A texture filled through an upload buffer: the copy and the barrier to the common state are
// recorded on the context's list; `upload` keeps the staging buffer until that list has run.
std::unique_ptr<D3d12Texture> CreateTexture(d3d::Device* device, util::CommandContext& context, Format format,
                                            std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
                                            const void* texels, RefPtr<d3d::Resource>& upload);

}  // namespace vaxo::zorq::lfd_renderer_d3d12
