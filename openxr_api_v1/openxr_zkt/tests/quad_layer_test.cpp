// Quad layers through the loader: a running session ends frames with one red quad in front of
// the viewer, and the display window on a virtual X display shows it in the middle of each
// visible eye's half of the panel image. The Deviceless display composes the quad on a canvas;
// MORV-A2's trackd serves a simulated display, and there the warped quad is drawn in each half.
#include <epoxy/gl.h>
#include <openxr/openxr.h>

#include <cstdlib>
#include <optional>

#include "platform/window/native_window.hpp"
#include "platform/window/window_swap_chain.hpp"
#include "support/action_helpers.hpp"
#include "support/morv_a2_display.hpp"
#include "support/swapchain_frames.hpp"
#include "support/xr_environment.hpp"
#include "virtual_display.hpp"

namespace openxr_test {
namespace {

namespace win = vaxo::platform::window;

struct Pixel {
    int blue, green, red;
};

Pixel At(const std::vector<std::byte>& bgra, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {int(bgra[i]), int(bgra[i + 1]), int(bgra[i + 2])};
}

bool Red(const Pixel& p) { return p.red > 200 && p.green < 50; }

class QuadLayers : public ::testing::TestWithParam<std::string> {};

TEST_P(QuadLayers, AQuadInFrontIsDrawnIntoTheHalvesOfTheEyesItIsVisibleTo) {
    REQUIRE_VIRTUAL_DISPLAY(display);
    setenv("DISPLAY", display.c_str(), 1);
    const bool morvA2 = GetParam() == "MORV-A2";
    std::optional<MorvA2Display> a2;
    if (morvA2) a2.emplace();
    XrEnvironment environment(GetParam(), 50, morvA2 ? std::optional(kMorvA2GraphId) : std::nullopt);
    GlApplication app;
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    XrReferenceSpaceCreateInfo viewInfo{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    viewInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
    viewInfo.poseInReferenceSpace.orientation.w = 1.0f;
    XrSpace view = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateReferenceSpace(app.session, &viewInfo, &view), XR_SUCCESS);
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
    info.format = GL_RGBA8;
    info.sampleCount = info.faceCount = info.arraySize = info.mipCount = 1;
    info.width = info.height = 32;
    XrSwapchain swapchain = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &swapchain), XR_SUCCESS);
    BeginFocused(app.session);

    XrCompositionLayerQuad quad{XR_TYPE_COMPOSITION_LAYER_QUAD};
    quad.space = view;
    quad.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
    quad.subImage.swapchain = swapchain;
    quad.subImage.imageRect = {{0, 0}, {32, 32}};
    quad.pose = {{0, 0, 0, 1}, {0.0f, 0.0f, -1.0f}};
    quad.size = {0.5f, 0.5f};
    SwapchainFrames frames(app.session, swapchain);
    const std::optional<std::uintptr_t> window = win::FindWindowByTitle(display, kWindowTitle);
    ASSERT_TRUE(window.has_value());
    std::vector<std::byte> pixels;
    std::uint32_t width = 0, height = 0;
    const auto frame = [&](const XrCompositionLayerQuad& layer) {
        XrFrameState state;
        const XrResult result =
            frames.Frame({255, 0, 0, 255}, {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer)}, state);
        if (result == XR_SUCCESS) pixels = win::CaptureWindow(display, *window, width, height);
        return result;
    };

    // The compositor draws once trackd's data are there; a software frame of the 4K panel
    // takes seconds on a loaded or sanitized build.
    const bool shown = waitUntil(std::chrono::seconds(90), [&] {
        return frame(quad) == XR_SUCCESS && !pixels.empty() && Red(At(pixels, width, width / 4, height / 2));
    });
    ASSERT_TRUE(shown);
    for (const std::uint32_t x : {width / 4, width * 3 / 4}) EXPECT_TRUE(Red(At(pixels, width, x, height / 2))) << x;
    for (const auto& [x, y] : {std::pair{width / 2, height / 2}, {width / 4, height / 10}, {10u, height / 2}}) {
        EXPECT_LT(At(pixels, width, x, y).red, 50) << x << "," << y;  // around the quads the panel stays dark
    }

    const struct {
        XrEyeVisibility eyes;
        bool left, right;
    } visibilities[] = {{XR_EYE_VISIBILITY_LEFT, true, false}, {XR_EYE_VISIBILITY_RIGHT, false, true}};
    for (const auto& v : visibilities) {
        XrCompositionLayerQuad oneEye = quad;
        oneEye.eyeVisibility = v.eyes;
        ASSERT_EQ(frame(oneEye), XR_SUCCESS);
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(Red(At(pixels, width, width / 4, height / 2)), v.left) << v.eyes;
        EXPECT_EQ(Red(At(pixels, width, width * 3 / 4, height / 2)), v.right) << v.eyes;
    }

    // Behind the viewer nothing is drawn; a refused orientation ends the frame with its error.
    XrCompositionLayerQuad behind = quad;
    behind.pose.position.z = 0.5f;
    ASSERT_EQ(frame(behind), XR_SUCCESS);
    ASSERT_FALSE(pixels.empty());
    EXPECT_LT(At(pixels, width, width / 4, height / 2).red, 50);
    XrCompositionLayerQuad refused = quad;
    refused.pose.orientation = {0, 0, 0, 0.98f};
    EXPECT_EQ(frame(refused), XR_ERROR_POSE_INVALID);
}

INSTANTIATE_TEST_SUITE_P(Products, QuadLayers, ::testing::Values("Deviceless", "MORV-A2"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param == "MORV-A2" ? std::string("MorvA2") : info.param;
                         });

}  // namespace
}  // namespace openxr_test
