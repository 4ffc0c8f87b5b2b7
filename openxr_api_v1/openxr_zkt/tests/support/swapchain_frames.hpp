#pragma once
// One frame of a GL application: wait, begin, fill the swapchain's next image with one colour,
// and end the frame with the given layers.
#include <epoxy/gl.h>
#include <openxr/openxr.h>

#include <array>
#include <cstdint>
#include <vector>

#include "openxr_zkt/openxr_headers.hpp"
#include "painted_frame.hpp"

namespace openxr_test {

using Colour = std::array<std::uint8_t, 4>;  // RGBA

class SwapchainFrames {
public:
    SwapchainFrames(XrSession session, XrSwapchain swapchain) : session_(session), swapchain_(swapchain) {
        std::uint32_t count = 0;
        xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr);
        images_.assign(count, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR});
        xrEnumerateSwapchainImages(swapchain, count, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(images_.data()));
    }

    // `layers` are read after the image is filled, so they may name this swapchain.
    XrResult Frame(const Colour& colour, const std::vector<const XrCompositionLayerBaseHeader*>& layers,
                   XrFrameState& state) {
        const auto fill = [&](std::uint32_t index) {
            glClearTexImage(images_[index].image, 0, GL_RGBA, GL_UNSIGNED_BYTE, colour.data());
            glFinish();
        };
        return PaintedFrame(session_, swapchain_, fill, layers, state);
    }

private:
    XrSession session_;
    XrSwapchain swapchain_;
    std::vector<XrSwapchainImageOpenGLKHR> images_;
};

}  // namespace openxr_test
