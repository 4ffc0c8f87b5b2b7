/*
 * Saves and restores the calling thread's EGL binding: context, display and both surfaces. A
 * snapshot from one function can be passed to the other to bring that binding back, and an empty
 * snapshot means no context.
 */
#include "platform/gl/current_context.hpp"

#include <EGL/egl.h>

namespace vaxo::platform::gl {

CurrentContextHandles GetCurrentContext() {
    CurrentContextHandles handles;
    handles.context = eglGetCurrentContext();
    if (handles.context == EGL_NO_CONTEXT) return {};
    handles.display = eglGetCurrentDisplay();
    handles.drawSurface = eglGetCurrentSurface(EGL_DRAW);
    handles.readSurface = eglGetCurrentSurface(EGL_READ);
    return handles;
}

bool MakeContextCurrent(const CurrentContextHandles& handles) {
    if (handles.context == nullptr) {
        EGLDisplay display = eglGetCurrentDisplay();
        // No current display means no context is bound, so there is nothing to release and this
        // succeeds.
        if (display == EGL_NO_DISPLAY) return true;
        return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
    }
    return eglMakeCurrent(static_cast<EGLDisplay>(handles.display), static_cast<EGLSurface>(handles.drawSurface),
                          static_cast<EGLSurface>(handles.readSurface),
                          static_cast<EGLContext>(handles.context)) == EGL_TRUE;
}

}  // namespace vaxo::platform::gl
