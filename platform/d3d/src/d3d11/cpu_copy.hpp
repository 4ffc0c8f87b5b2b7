#pragma once
// The CPU copy of a GL object's bytes, made only when the CPU touches them: it is filled from
// GL when it is stale and written back to GL before GL uses the object again.
#include <cstddef>
#include <vector>

namespace vaxo::platform::d3d11 {

class CpuCopy {
public:
    template <class Download>
    std::vector<std::byte>& Get(std::size_t size, bool willWrite, Download download) {
        if (!valid_) {
            bytes_.resize(size);
            download(bytes_.data());
            valid_ = true;
        }
        if (willWrite) dirty_ = true;
        return bytes_;
    }
    template <class Upload>
    void Flush(Upload upload) {
        if (!dirty_) return;
        upload(bytes_.data());
        dirty_ = false;
    }
    // GL wrote the object; callers flush first, so no CPU write is lost.
    void Invalidate() { valid_ = false; }
    // The copy, when it is current, for writes that keep it current.
    std::byte* IfCurrent() { return valid_ ? bytes_.data() : nullptr; }

private:
    std::vector<std::byte> bytes_;
    bool valid_ = false, dirty_ = false;
};

}  // namespace vaxo::platform::d3d11
