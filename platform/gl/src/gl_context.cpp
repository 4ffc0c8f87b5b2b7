/*
 * Builds an EGL core-profile context that needs no surface and binds it to the creating thread.
 * Creation goes through display, initialisation, API, config, context and binding in that order,
 * and a failing step throws with its EGL error. Impl holds the handles from the first step on, so
 * its destructor cleans up after a half-finished creation as well as a finished object.
 */
#include "platform/gl/gl_context.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vaxo::platform::gl {

// The display is shared by every context of the process, so it is initialised once and never
// terminated here: terminating it would invalidate the other contexts.
struct GlContext::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    ~Impl() {
        if (display == EGL_NO_DISPLAY) return;
        // Destroying a context that is still current only marks it for deletion, so it is unbound
        // first. This sees the calling thread's binding only.
        if (eglGetCurrentContext() == context) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    }
};

namespace {

[[noreturn]] void Fail(const std::string& step) {
    char code[32];
    // eglGetError reports on the thread's latest EGL call, so no other EGL call may come between
    // the failing one and this. Error 0x3009 gives " failed (EGL error 0x3009)".
    std::snprintf(code, sizeof code, " failed (EGL error 0x%04x)", static_cast<unsigned>(eglGetError()));
    throw std::runtime_error("GL context: " + step + code);
}

}  // namespace

GlContext::GlContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlContext::~GlContext() = default;

std::unique_ptr<GlContext> GlContext::CreateSurfaceless(int major, int minor) {
    auto impl = std::make_unique<Impl>();
    impl->display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (impl->display == EGL_NO_DISPLAY) Fail("eglGetPlatformDisplay (surfaceless)");
    if (!eglInitialize(impl->display, nullptr, nullptr)) {
        // Makes ~Impl return early, with no EGL calls on a display that was not initialised.
        impl->display = EGL_NO_DISPLAY;
        Fail("eglInitialize");
    }
    // The bound API is per-thread state and starts as OpenGL ES, so this must precede
    // eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API)) Fail("eglBindAPI");
    // Surfaceless displays offer no window configs; pbuffer-capable ones are always there.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    // The call can succeed while matching nothing, which only the count shows.
    if (!eglChooseConfig(impl->display, configAttributes, &impl->config, 1, &count) || count < 1)
        Fail("eglChooseConfig");
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,       major,
                                        EGL_CONTEXT_MINOR_VERSION,       minor,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    impl->context = eglCreateContext(impl->display, impl->config, EGL_NO_CONTEXT, contextAttributes);
    if (impl->context == EGL_NO_CONTEXT) Fail("eglCreateContext (core " + std::to_string(major) + "." +
                                              std::to_string(minor) + ")");
    auto context = std::unique_ptr<GlContext>(new GlContext(std::move(impl)));
    context->MakeCurrent();
    return context;
}

void GlContext::MakeCurrent() {
    if (!eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl_->context)) Fail("eglMakeCurrent");
}

GlContext::EglHandles GlContext::Handles() const {
    return {reinterpret_cast<void*>(&eglGetProcAddress), impl_->display, impl_->config, impl_->context};
}

void GlContext::ReleaseCurrent() { eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

}  // namespace vaxo::platform::gl
