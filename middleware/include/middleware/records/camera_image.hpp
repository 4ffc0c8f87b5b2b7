#pragma once
// One camera frame; at most kMaxPixelBytes pixel bytes fit.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::camera_image {

struct CameraImage {
    static constexpr std::string_view kDataName = "CameraImage";
    static constexpr std::size_t kMaxPixelBytes = 307152;

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 1;  // samples per pixel
    std::int32_t reserved1 = 1;
    std::int32_t type = 0;  // OpenCV element type code; 0 is 8-bit single channel
    std::uint8_t data[kMaxPixelBytes] = {};  // rows tightly packed, the unused rest zero
};
static_assert(sizeof(CameraImage) == 307172);
static_assert(offsetof(CameraImage, width) == 0);
static_assert(offsetof(CameraImage, height) == 4);
static_assert(offsetof(CameraImage, channels) == 8);
static_assert(offsetof(CameraImage, reserved1) == 12);
static_assert(offsetof(CameraImage, type) == 16);
static_assert(offsetof(CameraImage, data) == 20);

}  // namespace vaxo::zorq::camera_image
