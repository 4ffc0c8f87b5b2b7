// The runtime's GLX context in an Xlib application's share group.
#include <X11/Xlib.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include <atomic>
#include <stdexcept>

#include "platform/gl/shared_context.hpp"

namespace vaxo::platform::gl {
namespace {

// A refused context request is an X protocol error, and Xlib's default handler ends the
// process: the creation traps errors while it asks, so an application gets a failure instead.
std::atomic<bool> xErrorSeen{false};
// Xlib ignores what a handler returns, so the flag is the only way a refusal gets back to the
// trap.
int RecordXError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

// The X error handler is one setting for the whole process, so a trap should live no longer than
// the requests it judges.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display) : display_(display) {
        // Requests are buffered and their errors come back later. This round trip hands the errors
        // of earlier requests to the old handler, so they are not counted against the creation.
        XSync(display_, False);
        xErrorSeen = false;
        previous_ = XSetErrorHandler(RecordXError);
    }
    ~XErrorTrap() {
        // Late errors must arrive while RecordXError is still installed, since the handler put
        // back next may end the process.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    bool Failed() {
        // Without this round trip an error could still be on its way and the attempt would pass as
        // a success. The exchange also clears the flag, so the next attempt is judged alone.
        XSync(display_, False);
        return xErrorSeen.exchange(false);
    }

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

struct GlxCurrent {
    Display* display = nullptr;
    GLXDrawable draw = None;
    GLXDrawable read = None;
    GLXContext context = nullptr;
};

GlxCurrent CurrentGlx() {
    GlxCurrent current;
    current.context = glXGetCurrentContext();
    if (current.context == nullptr) return {};
    current.display = glXGetCurrentDisplay();
    current.draw = glXGetCurrentDrawable();
    current.read = glXGetCurrentReadDrawable();
    return current;
}

class GlxSharedContext final : public SharedContext {
public:
    GlxSharedContext(Display* display, GLXDrawable drawable, GLXContext context)
        : display_(display), drawable_(drawable), context_(context) {}
    ~GlxSharedContext() override {
        // GLX puts off destroying a context that is still current, so it is released first.
        if (glXGetCurrentContext() == context_) glXMakeContextCurrent(display_, None, None, nullptr);
        glXDestroyContext(display_, context_);
    }

    bool Enter() override {
        const GlxCurrent current = CurrentGlx();
        // The application's pending drawing is completed before the switch, so the runtime's
        // context finds finished contents in the shared textures.
        if (current.context != nullptr) glFinish();
        if (!glXMakeContextCurrent(display_, drawable_, drawable_, context_)) return false;
        // Saved only once the switch has worked, so a failed Enter needs no Leave. There is a
        // single slot: a second Enter before Leave would overwrite the application's state with
        // the runtime's own.
        previous_ = current;
        return true;
    }

    void Leave() override {
        if (previous_.context == nullptr) {
            glXMakeContextCurrent(display_, None, None, nullptr);
        } else {
            glXMakeContextCurrent(previous_.display, previous_.draw, previous_.read, previous_.context);
        }
        previous_ = {};
    }

private:
    Display* display_;
    GLXDrawable drawable_;
    GLXContext context_;
    GlxCurrent previous_;
};

GLXContext CreateContext(Display* display, GLXFBConfig config, GLXContext share, int major, int minor) {
    XErrorTrap trap(display);
    if (epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_ARB_create_context")) {
        // The application's context may be of either profile; the runtime needs only textures.
        for (const int profile : {GLX_CONTEXT_CORE_PROFILE_BIT_ARB, GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB}) {
            const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, major, GLX_CONTEXT_MINOR_VERSION_ARB, minor,
                                      GLX_CONTEXT_PROFILE_MASK_ARB, profile, None};
            GLXContext context = glXCreateContextAttribsARB(display, config, share, True, attributes);
            // Failed() is asked first because it must clear the flag even when the call returned
            // null; otherwise a refused core profile would also condemn the compatibility attempt.
            if (!trap.Failed() && context != nullptr) return context;
        }
    }
    // Reached when the extension is absent or both profiles were refused. This call takes no
    // version, so major and minor have no effect here.
    GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, share, True);
    if (trap.Failed()) return nullptr;
    return context;
}

}  // namespace

std::unique_ptr<SharedContext> SharedContext::CreateGlx(const GlxShareTarget& target, int major, int minor) {
    auto* display = static_cast<Display*>(target.display);
    auto config = static_cast<GLXFBConfig>(target.fbConfig);
    if (display == nullptr || config == nullptr || target.context == nullptr || target.drawable == None) {
        throw std::runtime_error("GLX share: display, FB config, drawable and context are all needed");
    }
    GLXContext context = CreateContext(display, config, static_cast<GLXContext>(target.context), major, minor);
    if (context == nullptr) throw std::runtime_error("GLX share: no context in the application's share group");
    return std::make_unique<GlxSharedContext>(display, static_cast<GLXDrawable>(target.drawable), context);
}

}  // namespace vaxo::platform::gl
