/*
 * Keeps a process's buffers in a registry keyed by mapping name, with at most one handle per name,
 * created on first request. Callers read through the handle, which outlives its buffer: destroying
 * a buffer points the handle at nothing, and creating one under the same name again points it at
 * the new buffer. mutex_ guards both maps, but not the reads made through a handle.
 */
#include "middleware/buffer/buff_mng.hpp"

#include "middleware/logging/log_line.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::middleware {

using chrome_tracing_profiler::TraceScope;

BuffMng::BuffMng() { TraceScope scope("BuffMng::", "BuffMng"); }

BuffMng::~BuffMng() {
    TraceScope scope("BuffMng::", "~BuffMng");
    // Handles first: they point into the buffers.
    handles_.clear();
    buffers_.clear();
}

// A name that is already registered gets its existing buffer back, whatever element size, slot
// count or location was asked for.
Buffer* BuffMng::createBuffer(std::int32_t elementSize, std::int32_t slotCount,
                              const std::string& mappingName, const std::string& location) {
    TraceScope scope("BuffMng::", "createBuffer");
    std::lock_guard lock(mutex_);
    if (const auto existing = buffers_.find(mappingName); existing != buffers_.end()) {
        ZORQ_LOG("[WARN ] [Buff] {}({}) {} exists already", mappingName);
        return existing->second.get();
    }
    auto buffer = std::make_unique<Buffer>(mappingName);
    buffer->create(createdCount_, elementSize, slotCount, location);
    // The count is not lowered when a buffer is destroyed, so an id is not handed out twice.
    ++createdCount_;
    Buffer* created = buffer.get();
    buffers_.emplace(mappingName, std::move(buffer));
    if (const auto handle = handles_.find(mappingName); handle != handles_.end()) {
        handle->second->rebind(created);
    }
    return created;
}

int BuffMng::destroyBuffer(const std::string& mappingName) {
    TraceScope scope("BuffMng::", "destroyBuffer");
    std::lock_guard lock(mutex_);
    const auto found = buffers_.find(mappingName);
    if (found == buffers_.end()) {
        // An unknown name counts as success, so destroying twice is harmless.
        return 0;
    }
    // Handles given out stay valid objects and from now on read nothing.
    if (const auto handle = handles_.find(mappingName); handle != handles_.end()) {
        handle->second->rebind(nullptr);
    }
    found->second->destroy();
    buffers_.erase(found);
    return 0;
}

// The caller must hold mutex_. A name without a buffer yields null even if an earlier handle for
// it is still kept.
DataHandle* BuffMng::handleLocked(const std::string& mappingName) {
    const auto buffer = buffers_.find(mappingName);
    if (buffer == buffers_.end()) {
        return nullptr;
    }
    auto& handle = handles_[mappingName];
    if (!handle) {
        handle = std::make_unique<DataHandle>(buffer->second.get());
    }
    return handle.get();
}

DataHandle* BuffMng::getDataHandle(const std::string& mappingName) {
    std::lock_guard lock(mutex_);
    return handleLocked(mappingName);
}

DataHandle* BuffMng::setWriteCallback(const std::string& mappingName, NodeThread* context,
                                      BufferWriteCallback callback) {
    TraceScope scope("BuffMng::", "setWriteCallback");
    std::lock_guard lock(mutex_);
    // Without a context or a callback nothing is registered, and the call is a plain handle
    // lookup.
    if (context != nullptr && callback) {
        if (const auto buffer = buffers_.find(mappingName); buffer != buffers_.end()) {
            buffer->second->setWriteCallback(context, std::move(callback));
        }
    }
    return handleLocked(mappingName);
}

}  // namespace vaxo::zorq::middleware
