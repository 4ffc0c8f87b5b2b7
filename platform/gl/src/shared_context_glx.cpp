// The runtime's GLX context in an Xlib application's share group.
#include <epoxy/gl.h>

#include <optional>
#include <stdexcept>

#include "context_handover.hpp"
#include "glx_share.hpp"
#include "glx_window_presenter.hpp"
#include "platform/gl/shared_context.hpp"

namespace vaxo::platform::gl {
namespace {

// The context is made current on the application's own drawable, so that drawable has to exist at
// each Enter; the class never destroys it. Enter saves what was current in previous_ and Leave
// restores it, one level deep, so the two calls must alternate.
class GlxSharedContext final : public SharedContext {
public:
    GlxSharedContext(Display* display, GLXDrawable drawable, GLXContext application, GLXContext context, int major,
                     int minor)
        : display_(display), drawable_(drawable), application_(application), context_(context), major_(major),
          minor_(minor) {}
    ~GlxSharedContext() override {
        // GLX defers the destruction of a context that is still current, so it is released first.
        if (glXGetCurrentContext() == context_) glXMakeContextCurrent(display_, None, None, nullptr);
        glXDestroyContext(display_, context_);
    }

    bool Enter() override {
        const glx::Current current = glx::CurrentContext();
        std::optional<ContextHandover> handover;
        // The handover starts under the old context and ends in WaitInNewContext under the new
        // one, so it must be constructed before the switch.
        if (current.context != nullptr) handover.emplace(current.context == application_);
        if (!glXMakeContextCurrent(display_, drawable_, drawable_, context_)) return false;
        if (handover) handover->WaitInNewContext();
        previous_ = current;
        return true;
    }

    void Leave() override {
        // An empty previous_ holds no context, and Restore then releases the thread.
        glx::Restore(display_, previous_);
        previous_ = {};
    }

    // The presenter gets context_ as its share context, so its BindWindowFramebuffer and SwapDrawn
    // return false unless this context is current, as it is between Enter and Leave.
    std::unique_ptr<WindowPresenter> OpenWindowPresenter(std::uintptr_t window) override {
        return glx::OpenWindowPresenter(display_, context_, window, major_, minor_);
    }

private:
    Display* display_;
    GLXDrawable drawable_;
    GLXContext application_, context_;
    int major_, minor_;
    glx::Current previous_;
};

}  // namespace

std::unique_ptr<SharedContext> SharedContext::CreateGlx(const GlxShareTarget& target, int major, int minor) {
    auto* display = static_cast<Display*>(target.display);
    auto config = static_cast<GLXFBConfig>(target.fbConfig);
    if (display == nullptr || config == nullptr || target.context == nullptr || target.drawable == None) {
        throw std::runtime_error("GLX share: display, FB config, drawable and context are all needed");
    }
    GLXContext context = glx::CreateContext(display, config, static_cast<GLXContext>(target.context), major, minor);
    // CreateContext reports a refused request as null; it becomes an exception here, as the
    // missing handles above do.
    if (context == nullptr) throw std::runtime_error("GLX share: no context in the application's share group");
    return std::make_unique<GlxSharedContext>(display, static_cast<GLXDrawable>(target.drawable),
                                              static_cast<GLXContext>(target.context), context, major, minor);
}

}  // namespace vaxo::platform::gl
