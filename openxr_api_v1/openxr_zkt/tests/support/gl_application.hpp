#pragma once
// A headless OpenGL application's side of a session: its own surfaceless EGL context, current
// on the test thread, an instance with XR_MNDX_egl_enable, the system and the requirements call.
#include <openxr/openxr.h>

#include <memory>

#include "openxr_zkt/openxr_headers.hpp"
#include "platform/gl/current_context.hpp"
#include "platform/gl/gl_context.hpp"
#include "xr_helpers.hpp"

namespace openxr_test {

class GlApplication {
public:
    explicit GlApplication(bool queryRequirements = true) {
        context = vaxo::platform::gl::GlContext::CreateSurfaceless();
        handles = vaxo::platform::gl::GetCurrentContext();
        EXPECT_EQ(CreateInstance(&instance, {"XR_MNDX_egl_enable"}), XR_SUCCESS);
        system = GetHmdSystem(instance);
        if (queryRequirements) {
            auto requirements =
                Resolve<PFN_xrGetOpenGLGraphicsRequirementsKHR>(instance, "xrGetOpenGLGraphicsRequirementsKHR");
            XrGraphicsRequirementsOpenGLKHR gl{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
            EXPECT_EQ(requirements(instance, system, &gl), XR_SUCCESS);
        }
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
        const vaxo::openxr::GraphicsBindingEGL binding = Binding();
        XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO, &binding, 0, system};
        return xrCreateSession(instance, &info, &session);
    }

    std::unique_ptr<vaxo::platform::gl::GlContext> context;
    vaxo::platform::gl::CurrentContextHandles handles;
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    XrSession session = XR_NULL_HANDLE;
};

}  // namespace openxr_test
