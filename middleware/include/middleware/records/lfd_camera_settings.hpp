#pragma once
// Only waited for by MORV-A1 and Deviceless sessions; nobody reads the value.
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::lfd_camera_settings {

struct LfdCameraSettings {
    static constexpr std::string_view kDataName = "LfdCameraSettings";

    std::uint8_t value = 0;
};
static_assert(sizeof(LfdCameraSettings) == 1);

}  // namespace vaxo::zorq::lfd_camera_settings
