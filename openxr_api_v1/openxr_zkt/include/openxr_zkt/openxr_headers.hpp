#pragma once
// The Khronos OpenXR headers as this runtime uses them: the OpenGL extension's records, and
// the Linux form of the graphics records whose platform types the Khronos headers take from
// Windows, Xlib or EGL. (The runtime itself builds without the global prototypes: it defines
// only thunks.)
#ifndef XR_USE_GRAPHICS_API_OPENGL
#define XR_USE_GRAPHICS_API_OPENGL
#endif
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <cstddef>
#include <cstdint>

namespace vaxo::platform::d3d11 {
class Device;
class Texture2D;
}  // namespace vaxo::platform::d3d11

namespace vaxo::platform::d3d12 {
class Device;
class CommandQueue;
class Resource;
}  // namespace vaxo::platform::d3d12

namespace vaxo::openxr {

// XrGraphicsBindingOpenGLXlibKHR (XR_KHR_opengl_enable on Linux) in its own layout, so that
// only the platform layer sees Xlib and GLX: display, visual id, FB config, drawable, context.
struct GraphicsBindingOpenGLXlib {
    XrStructureType type;
    const void* next;
    void* xDisplay;
    std::uint32_t visualid;
    void* glxFBConfig;
    std::uint64_t glxDrawable;
    void* glxContext;
};
static_assert(offsetof(GraphicsBindingOpenGLXlib, xDisplay) == 16);
static_assert(offsetof(GraphicsBindingOpenGLXlib, visualid) == 24);
static_assert(offsetof(GraphicsBindingOpenGLXlib, glxFBConfig) == 32);
static_assert(offsetof(GraphicsBindingOpenGLXlib, glxDrawable) == 40);
static_assert(sizeof(GraphicsBindingOpenGLXlib) == 56);

// XrGraphicsBindingEGLMNDX (XR_MNDX_egl_enable): programs without a window, such as the tests.
struct GraphicsBindingEGL {
    XrStructureType type;
    const void* next;
    void* getProcAddress;
    void* display;
    void* config;
    void* context;
};
static_assert(offsetof(GraphicsBindingEGL, display) == 24);
static_assert(sizeof(GraphicsBindingEGL) == 48);

// XR_TYPE_GRAPHICS_BINDING_D3D11_KHR with the platform's Direct3D 11 device.
struct GraphicsBindingD3D11 {
    XrStructureType type;
    const void* next;
    platform::d3d11::Device* device;
};
static_assert(sizeof(GraphicsBindingD3D11) == 24);

struct SwapchainImageD3D11 {
    XrStructureType type;
    void* next;
    platform::d3d11::Texture2D* texture;
};
static_assert(sizeof(SwapchainImageD3D11) == 24);
static_assert(offsetof(SwapchainImageD3D11, texture) == 16);

// XR_TYPE_GRAPHICS_BINDING_D3D12_KHR with the platform's Direct3D 12 device and the queue the
// application renders on.
struct GraphicsBindingD3D12 {
    XrStructureType type;
    const void* next;
    platform::d3d12::Device* device;
    platform::d3d12::CommandQueue* queue;
};
static_assert(offsetof(GraphicsBindingD3D12, device) == 16);
static_assert(offsetof(GraphicsBindingD3D12, queue) == 24);
static_assert(sizeof(GraphicsBindingD3D12) == 32);

struct SwapchainImageD3D12 {
    XrStructureType type;
    void* next;
    platform::d3d12::Resource* texture;
};
static_assert(sizeof(SwapchainImageD3D12) == 24);
static_assert(offsetof(SwapchainImageD3D12, texture) == 16);

static_assert(sizeof(XrSwapchainImageOpenGLKHR) == 24);
static_assert(offsetof(XrSwapchainImageOpenGLKHR, image) == 16);

// The adapter identifier in the layout of a Windows LUID (low part, then high part).
struct AdapterLuid {
    std::uint32_t lowPart;
    std::int32_t highPart;
};

struct GraphicsRequirementsD3D11 {
    XrStructureType type;
    void* next;
    AdapterLuid adapterLuid;
    std::int32_t minFeatureLevel;
};
static_assert(offsetof(GraphicsRequirementsD3D11, adapterLuid) == 16);
static_assert(offsetof(GraphicsRequirementsD3D11, minFeatureLevel) == 24);

// XrGraphicsRequirementsD3D12KHR has the same layout.
using GraphicsRequirementsD3D12 = GraphicsRequirementsD3D11;

using PFN_GetD3D11GraphicsRequirements = XrResult (*)(XrInstance, XrSystemId, GraphicsRequirementsD3D11*);
using PFN_GetD3D12GraphicsRequirements = XrResult (*)(XrInstance, XrSystemId, GraphicsRequirementsD3D12*);

}  // namespace vaxo::openxr
