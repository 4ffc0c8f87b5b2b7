#pragma once
// One swapchain: its acquire / wait / release cycle and its images. Every image has one
// Direct3D 11 texture per array slice on the runtime's device (the platform's Direct3D 11 has
// no texture arrays), through which the frame path reads it; a Direct3D 12 image is also the
// application's resource.
#include <cstdint>
#include <deque>
#include <vector>

#include "openxr_zkt/openxr_headers.hpp"
#include "platform/d3d11/d3d11.hpp"
#include "platform/d3d12/d3d12.hpp"

namespace vaxo::openxr {

using platform::RefPtr;
namespace d3d11 = platform::d3d11;

// The slices of one image.
using ImageSlices = std::vector<RefPtr<d3d11::Texture2D>>;

struct SwapchainRecord {
    std::int32_t id = 0;
    std::deque<std::int32_t> acquiredIndices;
    std::int32_t waitedIndex = -1;
    std::int32_t releasedIndex = -1;
    std::int32_t nextIndex = 0;
    bool staticAcquired = false;
    XrSwapchainCreateInfo createInfo{};
    bool isStatic = false;
    std::vector<ImageSlices> d3d11Images;
    std::vector<RefPtr<platform::d3d12::Resource>> d3d12Images;
    std::vector<std::uint32_t> glImages;

    std::int32_t ImageCount(std::int32_t nonStaticCount) const { return isStatic ? 1 : nonStaticCount; }
    // The slice `slice` of the released image, or null when it has none.
    d3d11::Texture2D* ReleasedSlice(std::uint32_t slice) const;
    // Brings the released Direct3D 12 image's GL texture up to date with what the application
    // wrote through CPU copies, before the runtime's device reads it in place.
    void ShareReleasedD3D12Image() const;
};

inline XrSwapchain SwapchainHandle(std::int32_t id) { return reinterpret_cast<XrSwapchain>(static_cast<std::uintptr_t>(id)); }
inline std::int32_t SwapchainId(XrSwapchain handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    return value > 0x7fffffffu ? -1 : static_cast<std::int32_t>(value);
}

}  // namespace vaxo::openxr
