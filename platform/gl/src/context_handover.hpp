#pragma once
// Handing the GPU from an application's context to the runtime's context in its share group:
// the application's commands are fenced and flushed, and the runtime's context waits for the
// fence on the GPU, so the CPU does not wait for the application's rendering (glFinish).
#include <epoxy/gl.h>

namespace vaxo::platform::gl {

class ContextHandover {
public:
    // With the context being left current: `inShareGroup` tells whether it shares objects with
    // the runtime's context. A fence of any other context means nothing to the runtime's, so
    // that context's work is finished instead.
    explicit ContextHandover(bool inShareGroup);
    ~ContextHandover();
    ContextHandover(const ContextHandover&) = delete;
    ContextHandover& operator=(const ContextHandover&) = delete;

    // With the runtime's context current: its next commands run after the fenced ones.
    void WaitInNewContext();

private:
    GLsync fence_ = nullptr;
};

}  // namespace vaxo::platform::gl
