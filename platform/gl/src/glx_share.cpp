/*
 * Creates GLX contexts in a share group and saves and restores the thread's GLX binding. X errors
 * arrive asynchronously through a process-wide handler, so XErrorTrap swaps in one that sets a
 * shared flag, and CreateContext asks the trap after each attempt whether it went through.
 */
#include "glx_share.hpp"

#include <atomic>

namespace vaxo::platform::gl::glx {
namespace {

std::atomic<bool> xErrorSeen{false};
int RecordXError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
    // Errors of earlier requests are delivered to the previous handler before the swap.
    XSync(display_, False);
    xErrorSeen = false;
    previous_ = XSetErrorHandler(RecordXError);
}

XErrorTrap::~XErrorTrap() {
    // Late errors of the trapped requests must still reach RecordXError, not the restored handler.
    XSync(display_, False);
    XSetErrorHandler(previous_);
}

bool XErrorTrap::Failed() {
    XSync(display_, False);
    // Reading also clears the flag, so a refused core profile does not count against the
    // compatibility attempt that follows.
    return xErrorSeen.exchange(false);
}

GLXContext CreateContext(Display* display, GLXFBConfig config, GLXContext share, int major, int minor) {
    XErrorTrap trap(display);
    if (epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_ARB_create_context")) {
        // The application's context may be of either profile; the runtime needs only textures.
        for (const int profile : {GLX_CONTEXT_CORE_PROFILE_BIT_ARB, GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB}) {
            const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, major, GLX_CONTEXT_MINOR_VERSION_ARB, minor,
                                      GLX_CONTEXT_PROFILE_MASK_ARB, profile, None};
            GLXContext context = glXCreateContextAttribsARB(display, config, share, True, attributes);
            if (!trap.Failed() && context != nullptr) return context;
        }
    }
    // The last resort takes no version or profile, so `major` and `minor` have no effect here.
    GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, share, True);
    if (trap.Failed()) return nullptr;
    return context;
}

Current CurrentContext() {
    Current current;
    current.context = glXGetCurrentContext();
    if (current.context == nullptr) return {};
    current.display = glXGetCurrentDisplay();
    current.draw = glXGetCurrentDrawable();
    current.read = glXGetCurrentReadDrawable();
    return current;
}

void Restore(Display* display, const Current& current) {
    if (current.context == nullptr) {
        // An empty `Current` carries no display, so the caller's is used to release the binding.
        glXMakeContextCurrent(display, None, None, nullptr);
    } else {
        glXMakeContextCurrent(current.display, current.draw, current.read, current.context);
    }
}

}  // namespace vaxo::platform::gl::glx
