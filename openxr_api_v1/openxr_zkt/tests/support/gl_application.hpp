#pragma once
// An OpenGL application's side of a session, current on the test thread: headless, its own
// surfaceless EGL context and XR_MNDX_egl_enable; or an Xlib application with a GLX context on
// a window of an X display and XR_KHR_opengl_enable, as hello_xr is. Either makes the instance,
// the system and the requirements call.
#include <openxr/openxr.h>

#include <memory>
#include <string>

#include "openxr_zkt/openxr_headers.hpp"
#include "platform/gl/current_context.hpp"
#include "platform/gl/gl_context.hpp"
#include "platform/window/glx_context.hpp"
#include "platform/window/native_window.hpp"
#include "xr_helpers.hpp"

namespace openxr_test {

class GlApplication {
public:
    explicit GlApplication(bool queryRequirements = true) {
        context = vaxo::platform::gl::GlContext::CreateSurfaceless();
        handles = vaxo::platform::gl::GetCurrentContext();
        Open("XR_MNDX_egl_enable", queryRequirements);
    }
    // Throws std::runtime_error when the display or its GLX context cannot be had.
    explicit GlApplication(const std::string& xDisplay) {
        vaxo::platform::window::WindowCreateInfo info;
        info.displayName = xDisplay;
        info.title = "OpenXR Xlib application";
        info.width = 64;
        info.height = 64;
        info.openGl = true;
        window = vaxo::platform::window::NativeWindow::Create(info);
        glx = vaxo::platform::window::GlxWindowContext::Create(*window);
        Open("XR_KHR_opengl_enable", true);
    }
    ~GlApplication() {
        if (session != XR_NULL_HANDLE) xrDestroySession(session);
        if (instance != XR_NULL_HANDLE) xrDestroyInstance(instance);
    }

    vaxo::openxr::GraphicsBindingEGL Binding() const {
        const auto egl = context->Handles();
        return {XR_TYPE_GRAPHICS_BINDING_EGL_MNDX, nullptr, egl.getProcAddress, egl.display, egl.config, egl.context};
    }

    XrResult CreateSession() {
        if (glx) {
            const vaxo::openxr::GraphicsBindingOpenGLXlib binding{
                XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR, nullptr, window->NativeDisplay(), 0,
                window->NativeFramebufferConfig(), window->Handle(), glx->NativeContext()};
            return CreateSession(&binding);
        }
        const vaxo::openxr::GraphicsBindingEGL binding = Binding();
        return CreateSession(&binding);
    }

    std::unique_ptr<vaxo::platform::gl::GlContext> context;
    vaxo::platform::gl::CurrentContextHandles handles;
    std::unique_ptr<vaxo::platform::window::NativeWindow> window;
    std::unique_ptr<vaxo::platform::window::GlxWindowContext> glx;
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    XrSession session = XR_NULL_HANDLE;

private:
    void Open(const char* extension, bool queryRequirements) {
        EXPECT_EQ(CreateInstance(&instance, {extension}), XR_SUCCESS);
        system = GetHmdSystem(instance);
        if (queryRequirements) {
            auto requirements =
                Resolve<PFN_xrGetOpenGLGraphicsRequirementsKHR>(instance, "xrGetOpenGLGraphicsRequirementsKHR");
            XrGraphicsRequirementsOpenGLKHR gl{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
            EXPECT_EQ(requirements(instance, system, &gl), XR_SUCCESS);
        }
    }
    XrResult CreateSession(const void* binding) {
        XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO, binding, 0, system};
        return xrCreateSession(instance, &info, &session);
    }
};

}  // namespace openxr_test
