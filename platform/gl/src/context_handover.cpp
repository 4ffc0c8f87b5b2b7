#include "context_handover.hpp"

namespace vaxo::platform::gl {

ContextHandover::ContextHandover(bool inShareGroup) {
    if (!inShareGroup) {
        glFinish();
        return;
    }
    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // A fence that was never flushed could be waited on forever from another context.
    glFlush();
}

ContextHandover::~ContextHandover() {
    if (fence_ != nullptr) glDeleteSync(fence_);
}

void ContextHandover::WaitInNewContext() {
    if (fence_ != nullptr) glWaitSync(fence_, 0, GL_TIMEOUT_IGNORED);
}

}  // namespace vaxo::platform::gl
