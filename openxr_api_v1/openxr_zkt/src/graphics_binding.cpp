// The application's graphics binding becomes the runtime's Direct3D 11 device (its own for
// OpenGL applications) and, for OpenGL, the application's context and a panel-size fallback
// texture.
#include <epoxy/gl.h>

#include "openxr_zkt/gl_interop.hpp"
#include "openxr_zkt/openxr_runtime.hpp"

namespace vaxo::openxr {
namespace {

constexpr GLsizei kFallbackWidth = 3840;
constexpr GLsizei kFallbackHeight = 2160;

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

XrResult OpenXrRuntime::InitD3D12Binding(const GraphicsBindingD3D12& binding) {
    if (binding.device == nullptr) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    // Sharing Direct3D 12 resources with the runtime's Direct3D 11 device is not available on
    // this platform's software layers.
    return XR_ERROR_RUNTIME_FAILURE;
}

XrResult OpenXrRuntime::InitOpenGLBinding(const GraphicsBindingOpenGL& binding) {
    if (binding.display == nullptr || binding.context == nullptr) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    graphics.previousContext = platform::gl::GetCurrentContext();
    graphics.glContext = {binding.display, binding.context, nullptr, nullptr};
    graphics.openglSession = true;
    if (!platform::gl::MakeContextCurrent(graphics.glContext)) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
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
    platform::gl::MakeContextCurrent(graphics.previousContext);
    return XR_SUCCESS;
}

void OpenXrRuntime::ReleaseGraphics() {
    if (graphicsApi == kGraphicsOpenGL) {
        std::lock_guard lock(graphics.glMutex);
        graphics.glContext = {};
        graphics.previousContext = {};
    }
    graphics.interopObjects.clear();
    graphics.interopDeviceOpen = false;
    graphics.d3d11Context.reset();
    graphics.d3d11Device.reset();
    graphics.openglSession = false;
}

}  // namespace vaxo::openxr
