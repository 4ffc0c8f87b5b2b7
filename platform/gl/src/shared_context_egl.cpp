// The runtime's EGL context in an EGL application's share group, current without a surface.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "context_handover.hpp"
#include "platform/gl/current_context.hpp"
#include "platform/gl/shared_context.hpp"

namespace vaxo::platform::gl {
namespace {

// Enter and Leave work as a pair: Enter keeps the handles that were current on the thread in
// previous_, and Leave makes them current again. There is one slot for them, so each successful
// Enter needs its Leave before the next Enter.
class EglSharedContext final : public SharedContext {
public:
    EglSharedContext(EGLDisplay display, EGLContext application, EGLContext context)
        : display_(display), application_(application), context_(context) {}
    // Released before it is destroyed, because EGL keeps a destroyed context alive for as long as
    // it is current on a thread.
    ~EglSharedContext() override {
        if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }

    bool Enter() override {
        const CurrentContextHandles current = GetCurrentContext();
        std::optional<ContextHandover> handover;
        // Built while the caller's context is still current and told whether that is the
        // application's own; its other half, WaitInNewContext, runs once the switch has succeeded.
        // With nothing current there is no handover.
        if (current.context != nullptr) handover.emplace(current.context == application_);
        if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) return false;
        if (handover) handover->WaitInNewContext();
        // Stored only after the switch, so a failed Enter leaves previous_ as it was.
        previous_ = current;
        return true;
    }

    void Leave() override {
        if (previous_.context == nullptr) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        } else {
            MakeContextCurrent(previous_);
        }
        previous_ = {};
    }

private:
    EGLDisplay display_;
    EGLContext application_, context_;
    CurrentContextHandles previous_;
};

}  // namespace

std::unique_ptr<SharedContext> SharedContext::CreateEgl(const EglShareTarget& target, int major, int minor) {
    if (target.display == nullptr || target.context == nullptr) {
        throw std::runtime_error("EGL share: display and context are both needed");
    }
    // The bound API is state of the calling thread and starts as OpenGL ES; eglCreateContext makes
    // a context for whichever API is bound.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) throw std::runtime_error("EGL share: eglBindAPI failed");
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(static_cast<EGLDisplay>(target.display), static_cast<EGLConfig>(target.config),
                                          static_cast<EGLContext>(target.context), attributes);
    if (context == EGL_NO_CONTEXT) {
        // The longest result, "0x" with eight hex digits and the terminator, takes 11 of the 16
        // bytes.
        char code[16];
        std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
        throw std::runtime_error(std::string("EGL share: eglCreateContext failed (EGL error ") + code + ")");
    }
    return std::make_unique<EglSharedContext>(static_cast<EGLDisplay>(target.display),
                                              static_cast<EGLContext>(target.context), context);
}

}  // namespace vaxo::platform::gl
