#pragma once
// A stereo projection layer whose two views show the same rectangle of one swapchain, as a
// frame's layer list names it.
#include <openxr/openxr.h>

#include <cstdint>

namespace openxr_test {

class SameImageProjection {
public:
    SameImageProjection(XrSwapchain swapchain, XrSpace space, std::int32_t width, std::int32_t height) {
        for (auto& view : views_) {
            view = {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW};
            view.pose.orientation.w = 1.0f;
            view.subImage.swapchain = swapchain;
            view.subImage.imageRect = {{0, 0}, {width, height}};
        }
        layer_.space = space;
        layer_.viewCount = 2;
        layer_.views = views_;
    }
    // The layer points at the views it holds.
    SameImageProjection(const SameImageProjection&) = delete;
    SameImageProjection& operator=(const SameImageProjection&) = delete;

    const XrCompositionLayerBaseHeader* Header() const {
        return reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer_);
    }

private:
    XrCompositionLayerProjectionView views_[2];
    XrCompositionLayerProjection layer_{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
};

}  // namespace openxr_test
