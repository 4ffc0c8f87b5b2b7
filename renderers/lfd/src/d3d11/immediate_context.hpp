#pragma once
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {

// The device's immediate context, which every pass of a frame records into.
inline platform::RefPtr<platform::d3d11::DeviceContext> ContextOf(platform::d3d11::Device* device) {
    platform::RefPtr<platform::d3d11::DeviceContext> context;
    device->GetImmediateContext(context);
    return context;
}

}  // namespace vaxo::zorq::lfd_renderer_d3d11
