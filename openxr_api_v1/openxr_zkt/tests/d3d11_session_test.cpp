// A Direct3D 11 application's session: the runtime composes with the application's own
// (platform) Direct3D 11 device and hands out textures made on it.
#include <openxr/openxr.h>

#include <cstdlib>

#include "openxr_zkt/openxr_headers.hpp"
#include "platform/d3d11/d3d11.hpp"
#include "support/action_helpers.hpp"
#include "support/green_panel.hpp"
#include "support/xr_environment.hpp"
#include "support/xr_helpers.hpp"
#include "virtual_display.hpp"

namespace openxr_test {
namespace {

namespace d3d11 = vaxo::platform::d3d11;
using vaxo::openxr::GraphicsRequirementsD3D11;

// Goes from the extension through the requirements call to a session, then checks formats and
// images. Colour and depth swapchains share the one session.
TEST(D3D11Session, SwapchainImagesAreTexturesOfTheApplicationsDevice) {
    XrEnvironment environment;
    XrInstance instance = XR_NULL_HANDLE;
    ASSERT_EQ(CreateInstance(&instance, {"XR_KHR_D3D11_enable"}), XR_SUCCESS);
    const XrSystemId system = GetHmdSystem(instance);
    auto requirements =
        Resolve<vaxo::openxr::PFN_GetD3D11GraphicsRequirements>(instance, "xrGetD3D11GraphicsRequirementsKHR");
    ASSERT_NE(requirements, nullptr);
    // The Direct3D 12 extension was not enabled, so its function must not be found.
    EXPECT_EQ(Resolve<PFN_xrVoidFunction>(instance, "xrGetD3D12GraphicsRequirementsKHR"), nullptr);
    // Serves only as a non-null address for `next`; it is not an OpenXR structure, so the call has
    // to be refused because of the pointer alone.
    int chained = 0;
    GraphicsRequirementsD3D11 withNext{XR_TYPE_GRAPHICS_REQUIREMENTS_D3D11_KHR, &chained, {}, 0};
    EXPECT_EQ(requirements(instance, system, &withNext), XR_ERROR_VALIDATION_FAILURE);
    GraphicsRequirementsD3D11 d3d{XR_TYPE_GRAPHICS_REQUIREMENTS_D3D11_KHR, nullptr, {}, 0};
    // OpenXR requires this call before a session is created with the graphics binding, so it
    // cannot be dropped even if its output is not needed.
    ASSERT_EQ(requirements(instance, system, &d3d), XR_SUCCESS);
    EXPECT_EQ(d3d.minFeatureLevel, 0xb100);

    auto device = d3d11::CreateDevice();
    // Holds a bare pointer; `device` keeps the object alive until after the session is destroyed
    // at the end of the test.
    const vaxo::openxr::GraphicsBindingD3D11 binding{XR_TYPE_GRAPHICS_BINDING_D3D11_KHR, nullptr, device.get()};
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO, &binding, 0, system};
    XrSession session = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSession(instance, &info, &session), XR_SUCCESS);

    std::uint32_t count = 0;
    std::int64_t formats[4] = {};
    // The capacity is exactly the number of formats expected; the call with 3 below is one short.
    ASSERT_EQ(xrEnumerateSwapchainFormats(session, 4, &count, formats), XR_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(formats[0], 91);  // B8G8R8A8_UNORM_SRGB first
    EXPECT_EQ(xrEnumerateSwapchainFormats(session, 3, &count, formats), XR_ERROR_SIZE_INSUFFICIENT);

    XrSwapchainCreateInfo swapchainInfo{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    swapchainInfo.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
    swapchainInfo.format = 28;  // R8G8B8A8_UNORM
    swapchainInfo.sampleCount = swapchainInfo.faceCount = swapchainInfo.arraySize = swapchainInfo.mipCount = 1;
    swapchainInfo.width = 40;
    swapchainInfo.height = 20;
    XrSwapchain swapchain = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(session, &swapchainInfo, &swapchain), XR_SUCCESS);
    // The caller sets each element's type and the runtime fills in the texture. The length is the
    // number of images expected, as no count is asked for first.
    std::vector<vaxo::openxr::SwapchainImageD3D11> images(3, {XR_TYPE_SWAPCHAIN_IMAGE_D3D11_KHR, nullptr, nullptr});
    ASSERT_EQ(xrEnumerateSwapchainImages(swapchain, 3, &count,
                                         reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
              XR_SUCCESS);
    for (const auto& image : images) {
        ASSERT_NE(image.texture, nullptr);
        const d3d11::Texture2DDesc& desc = image.texture->GetDesc();
        EXPECT_EQ(desc.width, 40u);
        EXPECT_EQ(desc.height, 20u);
        // The typeless family, so that the application's views choose unorm or sRGB.
        EXPECT_EQ(desc.format, vaxo::platform::dxgi::Format::R8G8B8A8Typeless);
        EXPECT_TRUE(desc.bindFlags & d3d11::kBindRenderTarget);
        for (const auto viewFormat : {vaxo::platform::dxgi::Format::R8G8B8A8UnormSrgb,
                                      vaxo::platform::dxgi::Format::R8G8B8A8Unorm}) {
            // The format has to be given, because a view of a typeless texture cannot take its
            // format from the texture.
            const d3d11::RenderTargetViewDesc view{viewFormat, d3d11::ViewDimension::Texture2D, 0};
            vaxo::platform::RefPtr<d3d11::RenderTargetView> rtv;
            // Zero is success. The view is released on each pass, since only its creation is
            // tested.
            EXPECT_EQ(device->CreateRenderTargetView(image.texture, &view, rtv), 0);
        }
    }
    EXPECT_NE(images[0].texture, images[1].texture);

    // A depth format for depth use is made in its typeless family; D24_UNORM_S8_UINT as a colour
    // target, or a format the platform layer lacks (D32_FLOAT_S8X24_UINT), is refused.
    XrSwapchainCreateInfo depth = swapchainInfo;
    // The copy keeps the 40 by 20 size and single sample; only format and usage change.
    depth.format = 40;  // D32_FLOAT
    // Replaces the colour usage inherited from the copy; adding to it would ask for both.
    depth.usageFlags = XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    XrSwapchain depthSwapchain = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(session, &depth, &depthSwapchain), XR_SUCCESS);
    // Reuses the array, so from here on it holds the depth textures and no longer the colour ones.
    ASSERT_EQ(xrEnumerateSwapchainImages(depthSwapchain, 3, &count,
                                         reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
              XR_SUCCESS);
    EXPECT_EQ(images[0].texture->GetDesc().format, vaxo::platform::dxgi::Format::R32Typeless);
    EXPECT_TRUE(images[0].texture->GetDesc().bindFlags & d3d11::kBindDepthStencil);
    // Format 45 is paired with colour use and 20 with depth use, so the first is refused for its
    // usage and the second although its usage fits a depth format.
    const struct {
        std::int64_t format;
        XrSwapchainUsageFlags usage;
    } refused[] = {{45, XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT}, {20, XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT}};
    for (const auto& r : refused) {
        XrSwapchainCreateInfo other = swapchainInfo;
        other.format = r.format;
        other.usageFlags = r.usage;
        XrSwapchain none = XR_NULL_HANDLE;
        EXPECT_EQ(xrCreateSwapchain(session, &other, &none), XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED) << r.format;
    }
    // The session goes before its instance and takes both swapchains with it.
    EXPECT_EQ(xrDestroySession(session), XR_SUCCESS);
    EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
}

// The application draws into its sRGB images through sRGB views of their typeless family; the
// woven panel shows what it drew.
TEST(D3D11Session, ImagesDrawnThroughSrgbViewsReachThePanel) {
    REQUIRE_VIRTUAL_DISPLAY(display);
    // Has to precede the session, so that the runtime's window opens on the display whose pixels
    // are read.
    setenv("DISPLAY", display.c_str(), 1);
    XrEnvironment environment;
    XrInstance instance = XR_NULL_HANDLE;
    ASSERT_EQ(CreateInstance(&instance, {"XR_KHR_D3D11_enable"}), XR_SUCCESS);
    const XrSystemId system = GetHmdSystem(instance);
    GraphicsRequirementsD3D11 d3d{XR_TYPE_GRAPHICS_REQUIREMENTS_D3D11_KHR, nullptr, {}, 0};
    // The result is not checked here, as the previous test does that, but the call still has to
    // come before xrCreateSession.
    Resolve<vaxo::openxr::PFN_GetD3D11GraphicsRequirements>(instance, "xrGetD3D11GraphicsRequirementsKHR")(
        instance, system, &d3d);
    auto device = d3d11::CreateDevice();
    vaxo::platform::RefPtr<d3d11::DeviceContext> context;
    // The clears further down are issued through this context, which belongs to the same device as
    // the textures.
    device->GetImmediateContext(context);
    const vaxo::openxr::GraphicsBindingD3D11 binding{XR_TYPE_GRAPHICS_BINDING_D3D11_KHR, nullptr, device.get()};
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO, &binding, 0, system};
    XrSession session = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSession(instance, &info, &session), XR_SUCCESS);
    const XrSpace local = LocalSpace(session);
    XrSwapchainCreateInfo swapchainInfo{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    // Asks for sampling as well as rendering, since these images are composed into a frame.
    swapchainInfo.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
    swapchainInfo.format = 91;  // B8G8R8A8_UNORM_SRGB, the first offered
    swapchainInfo.sampleCount = swapchainInfo.faceCount = swapchainInfo.arraySize = swapchainInfo.mipCount = 1;
    swapchainInfo.width = 64;
    swapchainInfo.height = 32;
    XrSwapchain swapchain = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(session, &swapchainInfo, &swapchain), XR_SUCCESS);
    std::uint32_t count = 0;
    std::vector<vaxo::openxr::SwapchainImageD3D11> images(3, {XR_TYPE_SWAPCHAIN_IMAGE_D3D11_KHR, nullptr, nullptr});
    ASSERT_EQ(xrEnumerateSwapchainImages(swapchain, 3, &count,
                                         reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
              XR_SUCCESS);
    // One view for each image, at the same index, so the index handed to the drawing callback
    // selects the right view.
    std::vector<vaxo::platform::RefPtr<d3d11::RenderTargetView>> views(images.size());
    // Names the sRGB format outright: the textures are typeless, so the view decides that written
    // colours are sRGB-encoded.
    const d3d11::RenderTargetViewDesc srgb{vaxo::platform::dxgi::Format::B8G8R8A8UnormSrgb,
                                           d3d11::ViewDimension::Texture2D, 0};
    for (std::size_t i = 0; i < images.size(); ++i)
        ASSERT_EQ(device->CreateRenderTargetView(images[i].texture, &srgb, views[i]), 0);
    BeginFocused(session);
    // The width and height repeat those of the swapchain and have to change with them. The
    // callback clears the image whose index it is given, and it captures by reference, so `views`
    // and `context` must outlive this call.
    ExpectGreenPanel(display, session, swapchain, local, 64, 32,
                     [&](std::uint32_t index) { context->ClearRenderTargetView(views[index].get(), kGreen); });
    EXPECT_EQ(xrDestroySession(session), XR_SUCCESS);
    EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
}

}  // namespace
}  // namespace openxr_test
