// A Direct3D 12 application's session: the swapchain images are resources of the application's
// (platform) Direct3D 12 device, which the runtime's own Direct3D 11 device reads in place, and
// a frame ended right after the application queued its rendering shows that rendering.
#include <openxr/openxr.h>

#include <cstdlib>
#include <vector>

#include "openxr_zkt/openxr_headers.hpp"
#include "platform/d3d12/d3d12.hpp"
#include "support/action_helpers.hpp"
#include "support/green_panel.hpp"
#include "support/xr_environment.hpp"
#include "support/xr_helpers.hpp"
#include "virtual_display.hpp"

namespace openxr_test {
namespace {

namespace d3d12 = vaxo::platform::d3d12;
using vaxo::openxr::GraphicsBindingD3D12;
using vaxo::openxr::GraphicsRequirementsD3D12;
using vaxo::openxr::SwapchainImageD3D12;

// The application: a device, its queue and one command list, with the D3D12 extension's instance.
struct D3d12Application {
    // The device already exists here, because its member initialiser runs before the body.
    // Failures are reported with EXPECT, as GoogleTest's ASSERT macros cannot be used in a
    // constructor.
    D3d12Application() {
        EXPECT_EQ(device->CreateCommandQueue(queue), 0);
        EXPECT_EQ(device->CreateCommandAllocator(d3d12::CommandListType::Direct, allocator), 0);
        EXPECT_EQ(device->CreateCommandList(0, d3d12::CommandListType::Direct, allocator.get(), nullptr, list), 0);
        // Direct3D 12 creates a command list open for recording. It is closed at once because
        // QueueClear starts by resetting it, and only a closed list can be reset.
        list->Close();
        EXPECT_EQ(CreateInstance(&instance, {"XR_KHR_D3D12_enable"}), XR_SUCCESS);
        system = GetHmdSystem(instance);
    }
    // Runs before the members are released, so the queue and device are still alive while the
    // session shuts down. This also cleans up when a failed ASSERT leaves a test early.
    ~D3d12Application() {
        if (session != XR_NULL_HANDLE) xrDestroySession(session);
        xrDestroyInstance(instance);
    }

    // The device is a parameter so that a test can pass null; the queue is always the
    // application's own. The result is returned unchecked because one caller expects a failure.
    XrResult CreateSession(d3d12::Device* withDevice) {
        const GraphicsBindingD3D12 binding{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR, nullptr, withDevice, queue.get()};
        const XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO, &binding, 0, system};
        return xrCreateSession(instance, &info, &session);
    }

    std::vector<SwapchainImageD3D12> Images(XrSwapchain swapchain) {
        std::uint32_t count = 0;
        // Asks for the count alone. If this fails, the count stays 0 and the returned list is
        // empty, so callers should check its size before indexing.
        xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr);
        std::vector<SwapchainImageD3D12> images(count, {XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR, nullptr, nullptr});
        EXPECT_EQ(xrEnumerateSwapchainImages(swapchain, count, &count,
                                             reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
                  XR_SUCCESS);
        return images;
    }

    // Clears `image` on the application's queue; nothing waits for it.
    void QueueClear(d3d12::Resource* image, const float colour[4]) {
        // Made on first use and then kept. It has room for one descriptor, which each call
        // overwrites with a view of the image being cleared.
        if (!rtvHeap) device->CreateDescriptorHeap({d3d12::DescriptorHeapType::Rtv, 1, d3d12::kDescriptorHeapNone, 0}, rtvHeap);
        const d3d12::CpuDescriptorHandle rtv = rtvHeap->GetCPUDescriptorHandleForHeapStart();
        // With no description the view takes the resource's own format, which works because these
        // images have a full format and are not typeless.
        device->CreateRenderTargetView(image, nullptr, rtv);
        allocator->Reset();
        // Reopens the list for recording. No pipeline state is given, since a clear does not need
        // one.
        list->Reset(allocator.get(), nullptr);
        // No barrier is recorded before the clear: the swapchain images are already in the render
        // target state, as the first test checks.
        list->ClearRenderTargetView(rtv, colour, 0, nullptr);
        // A list has to be closed before it can be executed.
        list->Close();
        d3d12::GraphicsCommandList* const lists[] = {list.get()};
        queue->ExecuteCommandLists(1, lists);
    }

    // Declared first among the members, so it is created first and released last, after the
    // objects made from it.
    vaxo::platform::RefPtr<d3d12::Device> device = d3d12::CreateDevice();
    vaxo::platform::RefPtr<d3d12::CommandQueue> queue;
    vaxo::platform::RefPtr<d3d12::CommandAllocator> allocator;
    vaxo::platform::RefPtr<d3d12::GraphicsCommandList> list;
    vaxo::platform::RefPtr<d3d12::DescriptorHeap> rtvHeap;
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    // Null means that no session was created, and the destructor then skips destroying it.
    XrSession session = XR_NULL_HANDLE;
};

// Describes a plain colour swapchain that both tests use; the first test also copies it and spoils
// one field at a time.
XrSwapchainCreateInfo ColourSwapchain(std::uint32_t width, std::uint32_t height) {
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
    info.format = 28;  // R8G8B8A8_UNORM
    info.sampleCount = info.faceCount = info.arraySize = info.mipCount = 1;
    info.width = width;
    info.height = height;
    return info;
}

// Checks the device and format rules first, then the images as Direct3D 12 resources. The
// application object destroys the session and instance, so the test does not.
TEST(D3D12Session, SwapchainImagesAreRenderTargetResourcesOfTheApplicationsDevice) {
    XrEnvironment environment;
    D3d12Application app;
    auto requirements = Resolve<vaxo::openxr::PFN_GetD3D12GraphicsRequirements>(app.instance,
                                                                                  "xrGetD3D12GraphicsRequirementsKHR");
    ASSERT_NE(requirements, nullptr);
    EXPECT_EQ(Resolve<PFN_xrVoidFunction>(app.instance, "xrGetD3D11GraphicsRequirementsKHR"), nullptr);
    GraphicsRequirementsD3D12 d3d{XR_TYPE_GRAPHICS_REQUIREMENTS_D3D12_KHR, nullptr, {}, 0};
    // Besides giving the feature level, this call has to come before any session is created.
    ASSERT_EQ(requirements(app.instance, app.system, &d3d), XR_SUCCESS);
    EXPECT_EQ(d3d.minFeatureLevel, 0xc100);

    // The queue is valid, so the missing device is the cause. The next line shows that the same
    // instance can still create a session.
    EXPECT_EQ(app.CreateSession(nullptr), XR_ERROR_GRAPHICS_DEVICE_INVALID);
    ASSERT_EQ(app.CreateSession(app.device.get()), XR_SUCCESS);
    std::uint32_t count = 0;
    std::int64_t formats[4] = {};
    ASSERT_EQ(xrEnumerateSwapchainFormats(app.session, 4, &count, formats), XR_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(formats[0], 91);  // B8G8R8A8_UNORM_SRGB first, as for Direct3D 11

    const XrSwapchainCreateInfo info = ColourSwapchain(40, 20);
    XrSwapchain swapchain = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &swapchain), XR_SUCCESS);
    const auto images = app.Images(swapchain);
    // An ASSERT, because the comparison of the first two images below needs them to exist.
    ASSERT_EQ(images.size(), 3u);
    for (const auto& image : images) {
        ASSERT_NE(image.texture, nullptr);
        const d3d12::ResourceDesc desc = image.texture->GetDesc();
        EXPECT_EQ(desc.dimension, d3d12::ResourceDimension::Texture2D);
        EXPECT_EQ(desc.width, 40u);
        EXPECT_EQ(desc.height, 20u);
        EXPECT_EQ(desc.format, vaxo::platform::dxgi::Format::R8G8B8A8Unorm);
        EXPECT_TRUE(desc.flags & d3d12::kAllowRenderTarget);
        // The runtime's barrier ran on the application's queue.
        EXPECT_EQ(image.texture->State(), d3d12::kStateRenderTarget);
    }
    EXPECT_NE(images[0].texture, images[1].texture);

    // Each entry departs from the accepted description in one field: 40 changes only the format,
    // with one layer as before, while 28 with 2 layers changes only the array size. Both are
    // reported as an unsupported format.
    const struct {
        const char* what;
        std::int64_t format;
        std::uint32_t arraySize;
    } refused[] = {{"a depth format", 40, 1}, {"an array", 28, 2}};
    for (const auto& r : refused) {
        // Starts again from the accepted description, so one entry's change does not carry over to
        // the next.
        XrSwapchainCreateInfo other = info;
        other.format = r.format;
        other.arraySize = r.arraySize;
        XrSwapchain none = XR_NULL_HANDLE;
        EXPECT_EQ(xrCreateSwapchain(app.session, &other, &none), XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED) << r.what;
    }
}

// The clear and the frame's end follow each other with no fence on the application's side, so a
// green panel shows that the runtime itself orders its reading after the queued work.
TEST(D3D12Session, AFrameEndedRightAfterQueuedRenderingShowsIt) {
    REQUIRE_VIRTUAL_DISPLAY(display);
    setenv("DISPLAY", display.c_str(), 1);
    XrEnvironment environment;
    D3d12Application app;
    GraphicsRequirementsD3D12 d3d{XR_TYPE_GRAPHICS_REQUIREMENTS_D3D12_KHR, nullptr, {}, 0};
    // Called only because session creation depends on it; the values returned are not used.
    Resolve<vaxo::openxr::PFN_GetD3D12GraphicsRequirements>(app.instance, "xrGetD3D12GraphicsRequirementsKHR")(
        app.instance, app.system, &d3d);
    ASSERT_EQ(app.CreateSession(app.device.get()), XR_SUCCESS);
    const XrSpace local = LocalSpace(app.session);
    const XrSwapchainCreateInfo info = ColourSwapchain(64, 32);
    XrSwapchain swapchain = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &swapchain), XR_SUCCESS);
    // Fetched once before the frame; the callback below picks from this list by the index it is
    // given.
    const auto images = app.Images(swapchain);
    BeginFocused(app.session);
    // Nothing waits for the queued clear before the frame ends.
    ExpectGreenPanel(display, app.session, swapchain, local, 64, 32,
                     [&](std::uint32_t index) { app.QueueClear(images[index].texture, kGreen); });
}

}  // namespace
}  // namespace openxr_test
