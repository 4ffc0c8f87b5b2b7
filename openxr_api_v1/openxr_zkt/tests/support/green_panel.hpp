#pragma once
// Frames of a running Direct3D session whose two views show one swapchain image that the
// application paints green right before it releases the image, until the display window on a
// virtual X display shows the woven panel green in the middle of both halves.
#include <gtest/gtest.h>
#include <openxr/openxr.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/native_window.hpp"
#include "platform/window/window_swap_chain.hpp"
#include "painted_frame.hpp"
#include "projection_layer.hpp"
#include "xr_environment.hpp"

namespace openxr_test {

inline constexpr float kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};

// `paint` fills image `index` with kGreen. The session must be focused and its display window open.
inline void ExpectGreenPanel(const std::string& display, XrSession session, XrSwapchain swapchain, XrSpace space,
                             std::int32_t width, std::int32_t height, const std::function<void(std::uint32_t)>& paint) {
    namespace win = vaxo::platform::window;
    const std::optional<std::uintptr_t> window = win::FindWindowByTitle(display, kWindowTitle);
    ASSERT_TRUE(window.has_value());
    std::vector<std::byte> pixels;
    std::uint32_t windowWidth = 0, windowHeight = 0;
    const auto frame = [&] {
        const SameImageProjection layer(swapchain, space, width, height);
        XrFrameState state;
        if (PaintedFrame(session, swapchain, paint, {layer.Header()}, state) != XR_SUCCESS) return false;
        pixels = win::CaptureWindow(display, *window, windowWidth, windowHeight);
        return !pixels.empty();
    };
    const auto greenAt = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (std::size_t(y) * windowWidth + x) * 4;  // BGRA
        return int(pixels[i]) < 50 && int(pixels[i + 1]) > 200 && int(pixels[i + 2]) < 50;
    };
    // The compositor draws once trackd's data are there; a software frame of the 4K panel
    // takes seconds on a loaded or sanitized build.
    const bool shown = waitUntil(std::chrono::seconds(90),
                                 [&] { return frame() && greenAt(windowWidth / 2, windowHeight / 2); });
    ASSERT_TRUE(shown);
    for (const std::uint32_t x : {windowWidth / 4, windowWidth * 3 / 4}) EXPECT_TRUE(greenAt(x, windowHeight / 2)) << x;
}

// A local reference space at the origin.
inline XrSpace LocalSpace(XrSession session) {
    XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    info.poseInReferenceSpace.orientation.w = 1.0f;
    XrSpace space = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateReferenceSpace(session, &info, &space), XR_SUCCESS);
    return space;
}

}  // namespace openxr_test
