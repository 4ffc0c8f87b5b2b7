// The application's graphics binding becomes the runtime's Direct3D 11 device (its own for
// Direct3D 12 and OpenGL applications, in the application's GL share group), for Direct3D 12
// the fence and command list the runtime uses on the application's queue, and for OpenGL the
// runtime's context in that share group and a panel-size fallback texture.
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

// A context in the GL share group of a Direct3D 12 application's device; null when the device
// has no GL or no context can join it.
std::unique_ptr<platform::gl::SharedContext> ShareGroupOf(d3d12::Device& device) {
    const platform::gl::EglShareTarget target = device.GlShareGroup();
    if (target.context == nullptr) return nullptr;
    try {
        return platform::gl::SharedContext::CreateEgl(target);
    } catch (const std::runtime_error& error) {
        std::printf("%s\n", error.what());
        return nullptr;
    }
}

}  // namespace

void GraphicsState::WaitForApplicationQueue() {
    if (!d3d12Queue || !d3d12Fence) return;
    ++fenceValue;
    // The queue signals once the GL work before the signal has finished.
    if (platform::dxgi::Failed(d3d12Queue->Signal(d3d12Fence.get(), fenceValue))) return;
    if (platform::dxgi::Failed(d3d12Fence->SetEventOnCompletion(fenceValue, &fenceEvent))) return;
    fenceEvent.Wait();
}

XrResult OpenXrRuntime::InitD3D11Binding(const GraphicsBindingD3D11& binding) {
    if (binding.device == nullptr) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    if (graphics.d3d11Device) return XR_ERROR_RUNTIME_FAILURE;
    graphics.d3d11Device = RefPtr<d3d11::Device>::Share(binding.device);
    graphics.d3d11Device->GetImmediateContext(graphics.d3d11Context);
    if (!graphics.d3d11Context) return XR_ERROR_RUNTIME_FAILURE;
    graphics.ownDevice = false;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::CreateInteropDevice(std::unique_ptr<platform::gl::SharedContext> shareGroup) {
    graphics.d3d11Device = d3d11::CreateDevice(std::move(shareGroup));
    if (!graphics.d3d11Device) return XR_ERROR_RUNTIME_FAILURE;
    graphics.d3d11Device->GetImmediateContext(graphics.d3d11Context);
    if (!graphics.d3d11Context) return XR_ERROR_RUNTIME_FAILURE;
    graphics.ownDevice = true;
    graphics.fenceValue = 0;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::InitD3D12Binding(const GraphicsBindingD3D12& binding) {
    if (binding.device == nullptr || binding.queue == nullptr) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    if (graphics.d3d12Device) return XR_ERROR_RUNTIME_FAILURE;
    // Swapchain images are shared through the device's GL share group, so the runtime's device
    // is made there; a device without one cannot share its images.
    auto shareGroup = ShareGroupOf(*binding.device);
    if (!shareGroup) return XR_ERROR_RUNTIME_FAILURE;
    if (const XrResult r = CreateInteropDevice(std::move(shareGroup)); r < 0) return r;
    d3d12::Device& device = *binding.device;
    RefPtr<d3d12::Fence> fence;
    RefPtr<d3d12::CommandAllocator> allocator;
    RefPtr<d3d12::GraphicsCommandList> list;
    if (platform::dxgi::Failed(device.CreateFence(graphics.fenceValue, d3d12::FenceFlag::None, fence)) ||
        platform::dxgi::Failed(device.CreateCommandAllocator(d3d12::CommandListType::Direct, allocator)) ||
        platform::dxgi::Failed(
            device.CreateCommandList(0, d3d12::CommandListType::Direct, allocator.get(), nullptr, list)) ||
        platform::dxgi::Failed(list->Close())) {
        return XR_ERROR_RUNTIME_FAILURE;
    }
    graphics.d3d12Device = RefPtr<d3d12::Device>::Share(binding.device);
    graphics.d3d12Queue = RefPtr<d3d12::CommandQueue>::Share(binding.queue);
    graphics.d3d12Fence = std::move(fence);
    graphics.d3d12Allocator = std::move(allocator);
    graphics.d3d12CommandList = std::move(list);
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
    // The Direct3D 12 objects after the Direct3D 11 device that works in their share group.
    graphics.d3d12CommandList.reset();
    graphics.d3d12Allocator.reset();
    graphics.d3d12Fence.reset();
    graphics.d3d12Queue.reset();
    graphics.d3d12Device.reset();
    graphics.openglSession = false;
}

}  // namespace vaxo::openxr
