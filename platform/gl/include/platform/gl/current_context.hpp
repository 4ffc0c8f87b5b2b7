#pragma once
// The GL context current on the calling thread, as handles that can be made current again:
// what an application hands to the OpenXR runtime, and what the runtime restores after each
// of its own GL sections.
namespace vaxo::platform::gl {

struct CurrentContextHandles {
    void* display = nullptr;
    void* context = nullptr;  // null: no context current
    void* drawSurface = nullptr;
    void* readSurface = nullptr;
};

CurrentContextHandles GetCurrentContext();

// Makes `handles` current on the calling thread; a null context releases the current one.
// False when the windowing layer refuses (for example a context current on another thread).
bool MakeContextCurrent(const CurrentContextHandles& handles);

}  // namespace vaxo::platform::gl
