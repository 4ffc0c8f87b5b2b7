// The application window handed over through vaxo_openxrSetAppWindowHandle: the display window
// a session opens afterwards stays above it, and one opened after the handle is cleared has no
// owner.
#include <epoxy/gl.h>
#include <openxr/openxr.h>

#include <cstdlib>

#include "openxr_zkt/helper_exports.hpp"
#include "platform/os/dynamic_library.hpp"
#include "platform/window/native_window.hpp"
#include "support/gl_application.hpp"
#include "support/xr_environment.hpp"
#include "virtual_display.hpp"

namespace openxr_test {
namespace {

namespace win = vaxo::platform::window;

// The owner of the display window that the session's first swapchain opens.
std::optional<std::uintptr_t> DisplayWindowOwner(const std::string& display, GlApplication& app) {
    // Opens a session and its first swapchain, looks up the display window by title, reads its
    // owner and closes the session again. The result is empty if the window is not found or cannot
    // be queried. EXPECT is used because GoogleTest's ASSERT macros cannot return from a function
    // that yields a value.
    EXPECT_EQ(app.CreateSession(), XR_SUCCESS);
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
    info.format = GL_RGBA8;
    info.sampleCount = info.faceCount = info.arraySize = info.mipCount = 1;
    // Nothing is drawn into the images, so a small size will do.
    info.width = info.height = 16;
    XrSwapchain swapchain = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateSwapchain(app.session, &info, &swapchain), XR_SUCCESS);
    std::optional<std::uintptr_t> owner;
    if (const auto window = win::FindWindowByTitle(display, kWindowTitle)) {
        if (const auto attributes = win::QueryWindow(display, *window)) owner = attributes->transientFor;
    }
    // The owner is read before this, while the session still exists. The swapchain needs no call
    // of its own, since destroying a session destroys its children.
    EXPECT_EQ(xrDestroySession(app.session), XR_SUCCESS);
    // Leaves no dead handle in `app`, which the test passes in a second time.
    app.session = XR_NULL_HANDLE;
    return owner;
}

TEST(HelperExports, TheAppWindowHandleOwnsTheNextDisplayWindow) {
    REQUIRE_VIRTUAL_DISPLAY(display);
    // Set before the first window and session are created, so that they use the virtual display;
    // the variable applies to the whole process.
    setenv("DISPLAY", display.c_str(), 1);
    // Kept for the whole test, because setAppWindow points into this library.
    const auto library = vaxo::platform::DynamicLibrary::load(VIEWCORE_LIBRARY_PATH);
    ASSERT_TRUE(library);
    // The type comes from the header's declaration, so a changed signature carries over to the
    // cast. decltype does not evaluate its operand, so the function need not be linked in.
    auto* setAppWindow =
        reinterpret_cast<decltype(&::vaxo_openxrSetAppWindowHandle)>(library->symbol("vaxo_openxrSetAppWindowHandle"));
    ASSERT_NE(setAppWindow, nullptr);
    win::WindowCreateInfo appInfo;
    appInfo.title = "the application";
    appInfo.width = appInfo.height = 64;
    const auto appWindow = win::NativeWindow::Create(appInfo);

    XrEnvironment environment;
    GlApplication app;
    setAppWindow(nullptr, reinterpret_cast<void*>(appWindow->Handle()));
    EXPECT_EQ(DisplayWindowOwner(display, app), appWindow->Handle());
    setAppWindow(nullptr, nullptr);
    // An empty result does not equal 0, so this also fails if no display window was found.
    EXPECT_EQ(DisplayWindowOwner(display, app), 0u);
}

}  // namespace
}  // namespace openxr_test
