/*
 * Turns the state of a connected gamepad into OpenXR action values. A caller gets a pad from
 * FirstConnectedPad and passes its state to ReadGamepad, which picks the boolean, float or vector
 * reader by action type. Those readers choose the control by button mask or by searching the
 * binding text, and share ThumbAxis for the sticks. Nothing is kept between calls.
 */
#include "openxr_zkt/gamepad_input.hpp"
#include "text_contains.hpp"

#include <algorithm>
#include <cmath>

namespace vaxo::openxr {
namespace {

// XInput's stick dead zones, 7849 and 8689 of the axis' 32767.
constexpr float kLeftDeadZone = 7849.0f / 32767.0f;
constexpr float kRightDeadZone = 8689.0f / 32767.0f;
// Triggers count from this byte value upward: 29 reads as released, 30 as pressed.
constexpr std::uint8_t kTriggerThreshold = 30;

struct AxisText {
    std::string_view text;
    bool left, x;
};
constexpr AxisText kAxes[] = {
    {"/thumbstick_left/x", true, true},
    {"/thumbstick_left/y", true, false},
    {"/thumbstick_right/x", false, true},
    {"/thumbstick_right/y", false, false},
};

const AxisText* AxisOf(std::string_view text) {
    for (const AxisText& axis : kAxes) {
        if (Contains(text, axis.text)) return &axis;
    }
    return nullptr;
}

// The named trigger's byte, or none when the text names no trigger.
std::optional<std::uint8_t> TriggerOf(const platform::GamePadState& pad, std::string_view text) {
    if (Contains(text, "trigger_left")) return pad.leftTrigger;
    if (Contains(text, "trigger_right")) return pad.rightTrigger;
    return std::nullopt;
}

}  // namespace

// The lowest connected index wins, so the chosen pad can change between calls.
std::optional<ConnectedPad> FirstConnectedPad() {
    ConnectedPad pad{};
    for (pad.index = 0; pad.index < platform::kGamePadCount; ++pad.index) {
        if (platform::readGamePad(pad.index, pad.state)) return pad;
    }
    return std::nullopt;
}

float ThumbAxis(const platform::GamePadState& pad, bool left, bool x) {
    const std::int16_t raw = left ? (x ? pad.thumbLX : pad.thumbLY) : (x ? pad.thumbRX : pad.thumbRY);
    // A raw -32768 would give slightly less than -1, hence the clamp.
    const float v = std::max(-1.0f, raw / 32767.0f);
    const float d = left ? kLeftDeadZone : kRightDeadZone;
    if (std::fabs(v) < d) return 0.0f;
    // Rescales what lies past the dead zone so output starts near 0 and still reaches 1: left raw
    // 20000 is 0.610, giving about 0.49.
    return std::copysign((std::fabs(v) - d) / (1.0f - d), v);
}

bool ReadGamepadBoolean(const platform::GamePadState& pad, std::int32_t mask, std::string_view text) {
    // A positive mask decides alone, and any one of its bits is enough; the text matters only
    // otherwise.
    if (mask > 0) return (pad.buttons & mask) != 0;
    if (const AxisText* axis = AxisOf(text)) return ThumbAxis(pad, axis->left, axis->x) != 0.0f;
    const auto trigger = TriggerOf(pad, text);
    return trigger && *trigger >= kTriggerThreshold;
}

float ReadGamepadFloat(const platform::GamePadState& pad, std::int32_t mask, std::string_view text) {
    if (mask > 0) return (pad.buttons & mask) != 0 ? 1.0f : 0.0f;
    if (const AxisText* axis = AxisOf(text)) return ThumbAxis(pad, axis->left, axis->x);
    const auto trigger = TriggerOf(pad, text);
    // Unlike the sticks, triggers aren't rescaled, so the value jumps from 0 to 30/255, about
    // 0.12.
    return trigger && *trigger >= kTriggerThreshold ? *trigger / 255.0f : 0.0f;
}

XrVector2f ReadGamepadVector2(const platform::GamePadState& pad, std::string_view text) {
    if (Contains(text, "thumbstick_left")) return {ThumbAxis(pad, true, true), ThumbAxis(pad, true, false)};
    if (Contains(text, "thumbstick_right")) return {ThumbAxis(pad, false, true), ThumbAxis(pad, false, false)};
    return {0.0f, 0.0f};
}

// Scalar results travel in x with y zero.
XrVector2f ReadGamepad(XrActionType type, const platform::GamePadState& pad, std::int32_t mask,
                       std::string_view text) {
    switch (type) {
        case XR_ACTION_TYPE_BOOLEAN_INPUT: return {ReadGamepadBoolean(pad, mask, text) ? 1.0f : 0.0f, 0.0f};
        case XR_ACTION_TYPE_FLOAT_INPUT: return {ReadGamepadFloat(pad, mask, text), 0.0f};
        case XR_ACTION_TYPE_VECTOR2F_INPUT: return ReadGamepadVector2(pad, text);
        default: return {0.0f, 0.0f};
    }
}

}  // namespace vaxo::openxr
