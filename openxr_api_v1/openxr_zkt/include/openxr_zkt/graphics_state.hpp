#pragma once
// The graphics members of the runtime: the Direct3D 11 device the runtime composes with (the
// application's own, or the runtime's for Direct3D 12 and OpenGL applications), the Direct3D 12
// application's device and queue with the runtime's fence and command list there, the
// runtime's GL context in the application's share group and the interop registrations of its
// swapchain images, and the panel-size frame textures.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/d3d11/d3d11.hpp"
#include "platform/d3d12/d3d12.hpp"
#include "platform/gl/shared_context.hpp"

namespace vaxo::openxr {

using platform::RefPtr;
namespace d3d11 = platform::d3d11;
namespace d3d12 = platform::d3d12;

// The numbers are those of the runtime's records.
enum GraphicsApi : std::int32_t { kGraphicsD3D11 = 0, kGraphicsD3D12 = 1, kGraphicsOpenGL = 2, kGraphicsNone = 3 };

// A GL swapchain slice registered with its Direct3D 11 texture. While locked the application
// owns it; unlocking hands the GL contents over to the Direct3D 11 side.
struct InteropObject {
    std::uint32_t glTarget = 0;
    std::uint32_t slice = 0;
    RefPtr<d3d11::Texture2D> texture;
    bool locked = false;
};

struct GraphicsState {
    RefPtr<d3d11::Device> d3d11Device;
    RefPtr<d3d11::DeviceContext> d3d11Context;
    bool ownDevice = false;  // created by the runtime (Direct3D 12 and OpenGL applications)
    std::uint64_t fenceValue = 0;

    // A Direct3D 12 application's device and queue. The runtime's Direct3D 11 device works in
    // the device's GL share group, so that swapchain images are its resources in place.
    RefPtr<d3d12::Device> d3d12Device;
    RefPtr<d3d12::CommandQueue> d3d12Queue;
    RefPtr<d3d12::Fence> d3d12Fence;
    d3d12::FenceEvent fenceEvent;
    RefPtr<d3d12::CommandAllocator> d3d12Allocator;
    RefPtr<d3d12::GraphicsCommandList> d3d12CommandList;  // closed between uses
    // Blocks until the work submitted so far to the Direct3D 12 application's queue has finished,
    // before its images are made and before a frame reads them; nothing for other APIs.
    void WaitForApplicationQueue();

    // Created by the OpenGL binding on the application's thread; every GL section of the
    // runtime makes it current and gives the thread its previous context back.
    std::unique_ptr<platform::gl::SharedContext> runtimeContext;
    bool openglSession = false;
    std::uint32_t glFallbackTexture = 0;
    std::mutex glMutex;
    bool interopDeviceOpen = false;
    // Keyed by GL texture name and slice.
    std::map<std::pair<std::uint32_t, std::uint32_t>, InteropObject> interopObjects;

    std::mutex contextMutex;
};

struct FrameTextures {
    RefPtr<d3d11::Texture2D> panelTexture;
    RefPtr<d3d11::Texture2D> eyePairTexture;
    RefPtr<d3d11::ShaderResourceView> panelTextureView;
    bool ready = false;
    std::int32_t eyeLayout = 0;  // 1: both eyes side by side in one image

    // Quad layers: the panel-size target, two side-by-side canvases and two copies of the
    // quad's image region, each pair used in turn so that a submit still reading one is not
    // overwritten.
    RefPtr<d3d11::Texture2D> quadTarget;
    RefPtr<d3d11::ShaderResourceView> quadTargetView;
    RefPtr<d3d11::Texture2D> quadCanvas[2];
    RefPtr<d3d11::RenderTargetView> quadCanvasView[2];
    std::int32_t quadCanvasIndex = 0;
    RefPtr<d3d11::Texture2D> quadCopies[2];
    std::int32_t quadCopyIndex = 0;
    std::uint64_t quadCopyFrame = ~std::uint64_t{0};
};

}  // namespace vaxo::openxr
