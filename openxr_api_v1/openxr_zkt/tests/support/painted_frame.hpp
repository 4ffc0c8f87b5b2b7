#pragma once
// One frame of an application whatever its graphics API: wait, begin, paint the swapchain's next
// image, release it, and end the frame with the given layers.
#include <openxr/openxr.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace openxr_test {

// Ends the frame of `displayTime` opaque with the given layers.
inline XrResult EndFrame(XrSession session, XrTime displayTime,
                         const std::vector<const XrCompositionLayerBaseHeader*>& layers) {
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = displayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    end.layerCount = static_cast<std::uint32_t>(layers.size());
    end.layers = layers.data();
    return xrEndFrame(session, &end);
}

// `paint` gets the acquired image's index. `layers` are read after the image is painted, so they
// may name this swapchain.
inline XrResult PaintedFrame(XrSession session, XrSwapchain swapchain, const std::function<void(std::uint32_t)>& paint,
                             const std::vector<const XrCompositionLayerBaseHeader*>& layers, XrFrameState& state) {
    state = {XR_TYPE_FRAME_STATE};
    if (const XrResult r = xrWaitFrame(session, nullptr, &state); r != XR_SUCCESS) return r;
    if (const XrResult r = xrBeginFrame(session, nullptr); r != XR_SUCCESS) return r;
    std::uint32_t index = 0;
    xrAcquireSwapchainImage(swapchain, nullptr, &index);
    const XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, nullptr, XR_INFINITE_DURATION};
    xrWaitSwapchainImage(swapchain, &wait);
    paint(index);
    xrReleaseSwapchainImage(swapchain, nullptr);
    return EndFrame(session, state.predictedDisplayTime, layers);
}

}  // namespace openxr_test
