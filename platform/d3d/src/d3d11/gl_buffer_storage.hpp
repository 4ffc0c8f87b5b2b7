#pragma once
// A buffer's contents: a GL buffer, and a CPU copy only while the CPU reads or writes it.
// Every call enters the backend's scope.
#include <epoxy/gl.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "cpu_copy.hpp"

namespace vaxo::platform::d3d11 {

class GlBackend;

class GlBufferStorage {
public:
    GlBufferStorage(std::shared_ptr<GlBackend> backend, std::size_t size, const void* initial);
    ~GlBufferStorage();
    GlBufferStorage(const GlBufferStorage&) = delete;
    GlBufferStorage& operator=(const GlBufferStorage&) = delete;

    GlBackend& Backend() const { return *backend_; }
    // The buffer with every CPU write in it, for the layer's GL work inside the backend's scope.
    GLuint ForGl();
    std::vector<std::byte>& ForCpu(bool willWrite);
    void Write(std::size_t offset, const void* data, std::size_t size);
    void CopyFrom(GlBufferStorage& source);
    // Maps the GL buffer itself; `discard` drops its contents.
    std::byte* Map(bool read, bool write, bool discard);
    void Unmap();

private:
    std::shared_ptr<GlBackend> backend_;
    std::size_t size_;
    GLuint buffer_ = 0;
    bool mapWrite_ = false;
    CpuCopy cpu_;
};

}  // namespace vaxo::platform::d3d11
