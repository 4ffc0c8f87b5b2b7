// The application's graphics binding becomes the runtime's Direct3D 11 device (its own for
// OpenGL applications, in the application's share group) and, for OpenGL, the runtime's context
// in that share group and a panel-size fallback texture.
#include <epoxy/gl.h>

#include <cstdio>
#include <stdexcept>

#include "openxr_zkt/gl_interop.hpp"
#include "openxr_zkt/openxr_runtime.hpp"

namespace vaxo::openxr {
namespace {

constexpr GLsizei kFallbackWidth = 3840;
constexpr GLsizei kFallbackHeight = 2160;

// The runtime's context for an Xlib or an EGL binding; null when the binding lacks a handle.
std::unique_ptr<platform::gl::SharedContext> SharedContextFor(const XrBaseInStructure& binding) {
    if (binding.type == XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR) {
        const auto& xlib = reinterpret_cast<const GraphicsBindingOpenGLXlib&>(binding);
        if (xlib.xDisplay == nullptr || xlib.glxFBConfig == nullptr || xlib.glxDrawable == 0 ||
            xlib.glxContext == nullptr) {
            return nullptr;
        }
        return platform::gl::SharedContext::CreateGlx({xlib.xDisplay, xlib.glxFBConfig, xlib.glxDrawable,
                                                       xlib.glxContext});
    }
    const auto& egl = reinterpret_cast<const GraphicsBindingEGL&>(binding);
    if (egl.getProcAddress == nullptr || egl.display == nullptr || egl.context == nullptr) return nullptr;
    return platform::gl::SharedContext::CreateEgl({egl.display, egl.config, egl.context});
}

}  // namespace

XrResult OpenXrRuntime::InitD3D11Binding(const GraphicsBindingD3D11& binding) {
    if (binding.device == nullptr) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    if (graphics.d3d11Device) return XR_ERROR_RUNTIME_FAILURE;
    graphics.d3d11Device = RefPtr<d3d11::Device>::Share(binding.device);
    graphics.d3d11Device->GetImmediateContext(graphics.d3d11Context);
    if (!graphics.d3d11Context) return XR_ERROR_RUNTIME_FAILURE;
    graphics.ownDevice = false;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::CreateInteropDevice() {
    graphics.d3d11Device = d3d11::CreateDevice();
    if (!graphics.d3d11Device) return XR_ERROR_RUNTIME_FAILURE;
    graphics.d3d11Device->GetImmediateContext(graphics.d3d11Context);
    if (!graphics.d3d11Context) return XR_ERROR_RUNTIME_FAILURE;
    graphics.ownDevice = true;
    graphics.fenceValue = 0;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::InitOpenGLBinding(const XrBaseInStructure& binding) {
    try {
        graphics.runtimeContext = SharedContextFor(binding);
    } catch (const std::runtime_error& error) {
        std::printf("%s\n", error.what());
        return XR_ERROR_RUNTIME_FAILURE;
    }
    if (!graphics.runtimeContext) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    // The Direct3D 11 device works in the application's share group too, so the swapchain
    // images are its textures without a copy.
    try {
        graphics.d3d11Device = d3d11::CreateDevice(SharedContextFor(binding));
    } catch (const std::runtime_error& error) {
        std::printf("%s\n", error.what());
        return XR_ERROR_RUNTIME_FAILURE;
    }
    graphics.d3d11Device->GetImmediateContext(graphics.d3d11Context);
    graphics.openglSession = true;
    const platform::gl::SharedContextSection section(*graphics.runtimeContext);
    if (!section.entered) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    CheckGLError();
    graphics.glFallbackTexture = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    CheckGLError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    CheckGLError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    CheckGLError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    CheckGLError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    CheckGLError();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kFallbackWidth, kFallbackHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    CheckGLError();
    return XR_SUCCESS;
}

void OpenXrRuntime::ReleaseGraphics() {
    if (graphicsApi == kGraphicsOpenGL) {
        std::lock_guard lock(graphics.glMutex);
        if (graphics.runtimeContext && graphics.glFallbackTexture != 0) {
            const platform::gl::SharedContextSection section(*graphics.runtimeContext);
            if (section.entered) glDeleteTextures(1, &graphics.glFallbackTexture);
        }
        graphics.glFallbackTexture = 0;
        graphics.runtimeContext.reset();
    }
    graphics.interopObjects.clear();
    graphics.interopDeviceOpen = false;
    graphics.d3d11Context.reset();
    graphics.d3d11Device.reset();
    graphics.openglSession = false;
}

}  // namespace vaxo::openxr
