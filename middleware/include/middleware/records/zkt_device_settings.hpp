#pragma once
// The letter-box state the MORV-A2 device node last applied to the display.
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::zkt_device_settings {

struct ZktDeviceSettings {
    static constexpr std::string_view kDataName = "ZktDeviceSettings";

    std::uint8_t letterBoxEnabled = 0;
};
static_assert(sizeof(ZktDeviceSettings) == 1);

}  // namespace vaxo::zorq::zkt_device_settings
