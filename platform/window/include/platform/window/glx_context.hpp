#pragma once
// An OpenGL context on a window created with `openGl` set, current on the creating thread.
#include <memory>

namespace vaxo::platform::window {

class NativeWindow;

class GlxWindowContext {
public:
    // Throws std::runtime_error naming the step that failed.
    static std::unique_ptr<GlxWindowContext> Create(NativeWindow& window);
    virtual ~GlxWindowContext() = default;
    virtual void MakeCurrent() = 0;
    // Interval 1 waits for the vertical blank where the server supports it.
    virtual void SwapBuffers(int interval) = 0;
    // The GLXContext, for a share group of the runtime's own in it.
    virtual void* NativeContext() const = 0;
};

}  // namespace vaxo::platform::window
