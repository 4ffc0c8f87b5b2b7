/*
 * Creates the two kinds of memory the passes use: small constant buffers that stay mapped for the
 * CPU, and textures filled through a temporary upload buffer. A buffer can be rewritten at any
 * time through its mapping, whereas a texture's content arrives only once the recorded copy has
 * been executed.
 */
#include <algorithm>
#include <cstring>

#include "lfd/d3d12_resources.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {

using util::ThrowIfFailed;

UploadBuffer::UploadBuffer(d3d::Device* device, std::uint32_t nodeMask, std::uint32_t size) : size_(size) {
    const d3d::HeapProperties heap{d3d::HeapType::Upload, nodeMask, nodeMask};
    d3d::ResourceDesc desc;
    desc.dimension = d3d::ResourceDimension::Buffer;
    desc.width = size;
    desc.layout = d3d::TextureLayout::RowMajor;
    desc.format = Format::Unknown;
    ThrowIfFailed(device->CreateCommittedResource(heap, 0, desc, d3d::kStateGenericRead, nullptr, resource_));
    address_ = resource_->GetGPUVirtualAddress();
    // The empty range tells the driver that the CPU will not read this memory; the mapping then
    // stays open until the destructor.
    const d3d::Range nothingRead{0, 0};
    void* mapped = nullptr;
    ThrowIfFailed(resource_->Map(0, &nothingRead, &mapped));
    mapped_ = static_cast<std::byte*>(mapped);
}

UploadBuffer::~UploadBuffer() { resource_->Unmap(0, nullptr); }

// Copies to the start of the buffer and cuts off whatever exceeds its size without an error, so a
// block that has grown needs a larger buffer. The GPU must not be reading the buffer at that
// moment.
void UploadBuffer::Write(const void* data, std::size_t bytes) const {
    std::memcpy(mapped_, data, std::min<std::size_t>(bytes, size_));
}

std::unique_ptr<UploadBuffer> MakeUploadBuffer(d3d::Device* device, std::uint32_t nodeMask) {
    return std::make_unique<UploadBuffer>(device, nodeMask);
}

// Only records the copy. The caller must keep both the texture and the upload buffer alive until
// the list has run.
std::unique_ptr<D3d12Texture> CreateTexture(d3d::Device* device, util::CommandContext& context, Format format,
                                            std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
                                            const void* texels, RefPtr<d3d::Resource>& upload) {
    chrome_tracing_profiler::TraceScope scope("CreateTexture");
    d3d::ResourceDesc desc;
    desc.dimension = d3d::ResourceDimension::Texture2D;
    desc.width = width;
    desc.height = height;
    desc.depthOrArraySize = 1;
    desc.mipLevels = 0;
    desc.format = format;
    desc.layout = d3d::TextureLayout::Unknown;
    auto texture = std::make_unique<D3d12Texture>();
    texture->format = format;
    ThrowIfFailed(device->CreateCommittedResource({d3d::HeapType::Default, 1, 1}, 0, desc, d3d::kStateCopyDest,
                                                  nullptr, texture->resource));
    d3d::PlacedSubresourceFootprint footprint;
    std::uint32_t rows = 0;
    std::uint64_t rowBytes = 0, total = 0;
    device->GetCopyableFootprints(desc, 0, 1, 0, &footprint, &rows, &rowBytes, &total);

    // Drops the buffer of an earlier call, so the GPU must have finished that copy.
    upload.reset();
    d3d::ResourceDesc bufferDesc;
    bufferDesc.dimension = d3d::ResourceDimension::Buffer;
    bufferDesc.width = total;
    bufferDesc.layout = d3d::TextureLayout::RowMajor;
    ThrowIfFailed(device->CreateCommittedResource({d3d::HeapType::Upload, 1, 1}, 0, bufferDesc, d3d::kStateGenericRead,
                                                  nullptr, upload));
    void* mapped = nullptr;
    ThrowIfFailed(upload->Map(0, nullptr, &mapped));
    const auto* source = static_cast<const std::byte*>(texels);
    // Rows are copied one by one because the two pitches can differ: 300 texels of 4 bytes take
    // 1200 bytes, but Direct3D 12 aligns the placed row to 1280. Taking the smaller length keeps a
    // short source row from being read past its pitch.
    for (std::uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<std::byte*>(mapped) + footprint.offset + std::size_t(footprint.footprint.rowPitch) * y,
                    source + std::size_t(rowPitch) * y, std::min<std::size_t>(rowBytes, rowPitch));
    upload->Unmap(0, nullptr);

    const d3d::TextureCopyLocation dst{texture->resource.get(), d3d::TextureCopyType::SubresourceIndex, {}, 0};
    const d3d::TextureCopyLocation src{upload.get(), d3d::TextureCopyType::PlacedFootprint, footprint, 0};
    context.List()->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    // Moves all subresources to the common state, from which the passes start.
    const d3d::ResourceBarrier toCommon{texture->resource.get(), 0xffffffffu, d3d::kStateCopyDest, d3d::kStateCommon};
    context.List()->ResourceBarrier(1, &toCommon);
    return texture;
}

}  // namespace vaxo::zorq::lfd_renderer_d3d12
