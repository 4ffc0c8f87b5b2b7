#pragma once
// What a game-pad binding reads from one pad state: buttons by the binding's button mask,
// sticks after XInput's dead zones, triggers from a threshold of 30.
#include <cstdint>
#include <optional>
#include <string_view>

#include "openxr_zkt/openxr_headers.hpp"
#include "platform/devices/game_pad.hpp"

namespace vaxo::openxr {

struct ConnectedPad {
    std::int32_t index;
    platform::GamePadState state;
};

// The first connected pad of user indices 0 to 3; none without a pad.
std::optional<ConnectedPad> FirstConnectedPad();

float ThumbAxis(const platform::GamePadState& pad, bool left, bool x);
bool ReadGamepadBoolean(const platform::GamePadState& pad, std::int32_t mask, std::string_view text);
float ReadGamepadFloat(const platform::GamePadState& pad, std::int32_t mask, std::string_view text);
XrVector2f ReadGamepadVector2(const platform::GamePadState& pad, std::string_view text);

// The three above by action type; x only for boolean (0 or 1) and float.
XrVector2f ReadGamepad(XrActionType type, const platform::GamePadState& pad, std::int32_t mask,
                       std::string_view text);

}  // namespace vaxo::openxr
