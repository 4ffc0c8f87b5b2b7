#pragma once
// A block of bytes handed out by the graphics layers: compiled shaders, serialised root
// signatures and the message texts that come with them.
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/d3d11/ref_ptr.hpp"

namespace vaxo::platform {

class Blob final : public RefCounted {
public:
    explicit Blob(std::vector<std::byte> bytes) : bytes_(std::move(bytes)) {}
    const void* GetBufferPointer() const { return bytes_.data(); }
    std::size_t GetBufferSize() const { return bytes_.size(); }

private:
    std::vector<std::byte> bytes_;
};

// Text with its terminating zero, as message blobs carry it.
inline RefPtr<Blob> TextBlob(std::string_view text) {
    std::vector<std::byte> bytes(text.size() + 1);
    std::memcpy(bytes.data(), text.data(), text.size());
    return MakeRef<Blob>(std::move(bytes));
}

}  // namespace vaxo::platform
