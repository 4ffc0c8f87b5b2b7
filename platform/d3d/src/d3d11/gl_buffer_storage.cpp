/*
 * Keeps a buffer's bytes in a GL buffer and passes them between GL and an optional CPU copy. ForGl
 * uploads pending CPU writes before GL uses the buffer, and ForCpu reads the contents back when
 * they are needed. Whatever changes the GL buffer directly must then update or invalidate the CPU
 * copy, or later reads would see old bytes.
 */
#include "gl_buffer_storage.hpp"

#include <cstring>

#include "gl_backend.hpp"

namespace vaxo::platform::d3d11 {

GlBufferStorage::GlBufferStorage(std::shared_ptr<GlBackend> backend, std::size_t size, const void* initial)
    : backend_(std::move(backend)), size_(size) {
    const GlBackend::Scope scope(*backend_);
    glCreateBuffers(1, &buffer_);
    // The storage cannot be resized, and its flags are fixed here: the dynamic bit permits
    // glNamedBufferSubData, the map bits permit Map.
    glNamedBufferStorage(buffer_, GLsizeiptr(size_), initial,
                         GL_DYNAMIC_STORAGE_BIT | GL_MAP_READ_BIT | GL_MAP_WRITE_BIT);
}

GlBufferStorage::~GlBufferStorage() {
    const GlBackend::Scope scope(*backend_, std::nothrow);
    if (scope.Entered()) glDeleteBuffers(1, &buffer_);
}

GLuint GlBufferStorage::ForGl() {
    const GlBackend::Scope scope(*backend_);
    cpu_.Flush([&](std::byte* bytes) { glNamedBufferSubData(buffer_, 0, GLsizeiptr(size_), bytes); });
    return buffer_;
}

std::vector<std::byte>& GlBufferStorage::ForCpu(bool willWrite) {
    const GlBackend::Scope scope(*backend_);
    return cpu_.Get(size_, willWrite,
                    [&](std::byte* bytes) { glGetNamedBufferSubData(buffer_, 0, GLsizeiptr(size_), bytes); });
}

void GlBufferStorage::Write(std::size_t offset, const void* data, std::size_t size) {
    // Pending CPU writes go up first; flushed later, they would cover the new bytes.
    const GLuint buffer = ForGl();
    const GlBackend::Scope scope(*backend_);
    glNamedBufferSubData(buffer, GLintptr(offset), GLsizeiptr(size), data);
    // Constant buffers are read on the CPU at every draw: keeping their copy current saves a read-back.
    if (std::byte* copy = cpu_.IfCurrent()) std::memcpy(copy + offset, data, size);
}

void GlBufferStorage::CopyFrom(GlBufferStorage& source) {
    const GLuint target = ForGl(), from = source.ForGl();
    const GlBackend::Scope scope(*backend_);
    glCopyNamedBufferSubData(from, target, 0, 0, GLsizeiptr(size_));
    cpu_.Invalidate();
}

std::byte* GlBufferStorage::Map(bool read, bool write, bool discard) {
    const GLuint buffer = ForGl();
    const GlBackend::Scope scope(*backend_);
    GLbitfield access = (read ? GL_MAP_READ_BIT : 0) | (write ? GL_MAP_WRITE_BIT : 0);
    // GL refuses this bit together with read access; DeviceContext::Map sets discard for
    // WRITE_DISCARD alone, which does not read.
    if (discard) access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    mapWrite_ = write;
    return static_cast<std::byte*>(glMapNamedBufferRange(buffer, 0, GLsizeiptr(size_), access));
}

void GlBufferStorage::Unmap() {
    const GlBackend::Scope scope(*backend_);
    glUnmapNamedBuffer(buffer_);
    // The caller wrote straight into GL's memory, so the CPU copy is stale; after a read-only map
    // it still holds.
    if (mapWrite_) cpu_.Invalidate();
}

}  // namespace vaxo::platform::d3d11
