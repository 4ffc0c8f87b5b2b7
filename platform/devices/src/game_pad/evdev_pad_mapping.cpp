/*
 * Folds single evdev events into a pad state that the caller keeps between calls. Key events set
 * or clear button bits through a table; axis events are scaled from the device's range to the full
 * range of a stick or trigger, or become d-pad bits. Each event touches only its own part of the
 * state, so the caller must apply them in the order they arrived and fill in the ranges
 * beforehand.
 */
#include "evdev_pad_mapping.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>

namespace vaxo::platform::evdev {
namespace {

struct ButtonBit {
    std::uint16_t code;
    std::uint16_t bit;
};

// The Xbox pad driver reports its X and Y buttons as BTN_X and BTN_Y.
constexpr ButtonBit kButtons[] = {
    {BTN_A, kPadA},          {BTN_B, kPadB},
    {BTN_X, kPadX},          {BTN_Y, kPadY},
    {BTN_TL, kPadLeftShoulder}, {BTN_TR, kPadRightShoulder},
    {BTN_SELECT, kPadBack},  {BTN_START, kPadStart},
    {BTN_THUMBL, kPadLeftThumb}, {BTN_THUMBR, kPadRightThumb},
    {BTN_DPAD_UP, kPadDpadUp}, {BTN_DPAD_DOWN, kPadDpadDown},
    {BTN_DPAD_LEFT, kPadDpadLeft}, {BTN_DPAD_RIGHT, kPadDpadRight},
};

// Gives 0.0 at the minimum and 1.0 at the maximum. The -1.0 for an empty range does not reach a
// pad state, because Stick and Trigger test for that first. The subtractions are done in double,
// since the width of a very large range would overflow 32 bits.
double Fraction(std::int32_t value, const AxisRange& range) {
    if (range.maximum <= range.minimum) return -1.0;
    const double clamped = std::clamp(value, range.minimum, range.maximum);
    return (clamped - range.minimum) / (double(range.maximum) - range.minimum);
}

std::int16_t Stick(std::int32_t value, const AxisRange& range, bool pointsDown) {
    if (range.maximum <= range.minimum) return 0;
    const double fraction = Fraction(value, range);
    // On an axis from 0 to 255, the value 0 gives -32768, 128 gives 128 and 255 gives 32767.
    // Mirrored with -1 - scaled, -32768 becomes 32767; plain negation would give 32768, which does
    // not fit in 16 bits.
    const auto scaled = std::int32_t(fraction * 65535.0 + 0.5) - 32768;
    // Down-pointing axes are mirrored so that the full range maps onto the full range again.
    return std::int16_t(pointsDown ? -1 - scaled : scaled);
}

std::uint8_t Trigger(std::int32_t value, const AxisRange& range) {
    if (range.maximum <= range.minimum) return 0;
    // Rounds to the nearest step: 512 on an axis from 0 to 1023 gives 128.
    return std::uint8_t(Fraction(value, range) * 255.0 + 0.5);
}

void SetBits(std::uint16_t& buttons, std::uint16_t bits, bool down) {
    buttons = down ? std::uint16_t(buttons | bits) : std::uint16_t(buttons & ~bits);
}

// Both directions are written on every event, so a centred hat clears both bits, and a jump from
// one side to the other leaves no stale bit behind.
void ApplyHat(GamePadState& state, std::int32_t value, std::uint16_t negative, std::uint16_t positive) {
    SetBits(state.buttons, negative, value < 0);
    SetBits(state.buttons, positive, value > 0);
}

}  // namespace

void applyEvent(GamePadState& state, std::uint16_t type, std::uint16_t code, std::int32_t value,
                const AxisRanges& ranges) {
    if (type == EV_KEY) {
        for (const ButtonBit& button : kButtons) {
            // Any value but 0 counts as held, and a code that is not in the table changes nothing.
            if (button.code == code) SetBits(state.buttons, button.bit, value != 0);
        }
        return;
    }
    // The bound check has to come before the look-up below, because code is used directly as the
    // index.
    if (type != EV_ABS || code >= ranges.size()) return;
    const AxisRange& range = ranges[code];
    switch (code) {
        case ABS_X: state.thumbLX = Stick(value, range, false); break;
        case ABS_Y: state.thumbLY = Stick(value, range, true); break;
        case ABS_RX: state.thumbRX = Stick(value, range, false); break;
        case ABS_RY: state.thumbRY = Stick(value, range, true); break;
        case ABS_Z:
        case ABS_BRAKE: state.leftTrigger = Trigger(value, range); break;
        case ABS_RZ:
        case ABS_GAS: state.rightTrigger = Trigger(value, range); break;
        case ABS_HAT0X: ApplyHat(state, value, kPadDpadLeft, kPadDpadRight); break;
        case ABS_HAT0Y: ApplyHat(state, value, kPadDpadUp, kPadDpadDown); break;
        default: break;
    }
}

}  // namespace vaxo::platform::evdev
