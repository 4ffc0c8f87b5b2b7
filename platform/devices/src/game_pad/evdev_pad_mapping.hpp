#pragma once
// How the events of a Linux joystick become an XInput-style pad state: buttons by their evdev
// codes (the Xbox pad driver's names), sticks and triggers scaled from the device's own axis
// ranges, the hat as the d-pad, and y turned to point up.
#include <array>
#include <cstdint>

#include "platform/devices/game_pad.hpp"

namespace vaxo::platform::evdev {

struct AxisRange {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
};

// Indexed by the ABS_ code; an axis the device lacks keeps an empty range and reads 0.
using AxisRanges = std::array<AxisRange, 64>;

// Applies one EV_KEY or EV_ABS event; other event types change nothing.
void applyEvent(GamePadState& state, std::uint16_t type, std::uint16_t code, std::int32_t value,
                const AxisRanges& ranges);

}  // namespace vaxo::platform::evdev
