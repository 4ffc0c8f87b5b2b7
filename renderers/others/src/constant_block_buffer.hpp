/*
 * Keeps a CPU copy of the padded block beside the GPU buffer it fills. The constructor fixes the
 * size of both, and each write rebuilds the copy before uploading it whole.
 */
#pragma once
// A default-usage Direct3D 11 constant buffer whose size is its block rounded up to 256 bytes;
// every write supplies the whole buffer: the block followed by zero bytes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "compositor/d3d11_graphics_utility.hpp"

namespace vaxo::zorq::renderer_parts {

class ConstantBlockBuffer {
public:
    ConstantBlockBuffer(platform::d3d11::Device* device, std::uint32_t blockBytes)
        : bytes_(d3d11_graphics_utility::GetBufferAlignment(blockBytes)) {
        const platform::d3d11::BufferDesc desc{static_cast<std::uint32_t>(bytes_.size()),
                                               platform::d3d11::Usage::Default,
                                               platform::d3d11::kBindConstantBuffer};
        d3d11_graphics_utility::ThrowIfFailed(device->CreateBuffer(desc, nullptr, buffer_));
    }
    void Write(platform::d3d11::DeviceContext& context, const void* block, std::size_t size) {
        // Clearing first keeps bytes of an earlier, longer block out of the tail; a block larger
        // than the buffer is cut off at its end.
        std::memset(bytes_.data(), 0, bytes_.size());
        std::memcpy(bytes_.data(), block, std::min(size, bytes_.size()));
        context.UpdateSubresource(buffer_.get(), 0, nullptr, bytes_.data(), static_cast<std::uint32_t>(bytes_.size()),
                                  0);
    }
    template <class Block>
    void Write(platform::d3d11::DeviceContext& context, const Block& block) {
        // Copies the object's raw bytes, so a block must be plain data laid out exactly as the
        // shader reads it.
        Write(context, &block, sizeof block);
    }
    platform::d3d11::Buffer* get() const { return buffer_.get(); }

private:
    std::vector<std::byte> bytes_;
    platform::RefPtr<platform::d3d11::Buffer> buffer_;
};

}  // namespace vaxo::zorq::renderer_parts
