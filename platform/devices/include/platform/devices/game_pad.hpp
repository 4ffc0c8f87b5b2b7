#pragma once
// Game pads by user index 0 to 3, with the records and meanings XInput gives them: a button
// mask, two trigger bytes, four signed 16-bit stick axes (y up), and two rumble motors (left
// low-frequency, right high-frequency). On Linux the pads are the evdev joysticks under
// /dev/input; when $ORVANE_SIMULATED_GAME_PADS names a block of simulated pads
// (platform/simulated_game_pads.hpp), those are read instead. Safe from any thread.
#include <cstddef>
#include <cstdint>

namespace vaxo::platform {

inline constexpr int kGamePadCount = 4;

// XInput button bits.
inline constexpr std::uint16_t kPadDpadUp = 0x0001;
inline constexpr std::uint16_t kPadDpadDown = 0x0002;
inline constexpr std::uint16_t kPadDpadLeft = 0x0004;
inline constexpr std::uint16_t kPadDpadRight = 0x0008;
inline constexpr std::uint16_t kPadStart = 0x0010;
inline constexpr std::uint16_t kPadBack = 0x0020;
inline constexpr std::uint16_t kPadLeftThumb = 0x0040;
inline constexpr std::uint16_t kPadRightThumb = 0x0080;
inline constexpr std::uint16_t kPadLeftShoulder = 0x0100;
inline constexpr std::uint16_t kPadRightShoulder = 0x0200;
inline constexpr std::uint16_t kPadA = 0x1000;
inline constexpr std::uint16_t kPadB = 0x2000;
inline constexpr std::uint16_t kPadX = 0x4000;
inline constexpr std::uint16_t kPadY = 0x8000;

struct GamePadState {
    std::uint16_t buttons = 0;
    std::uint8_t leftTrigger = 0;
    std::uint8_t rightTrigger = 0;
    std::int16_t thumbLX = 0;
    std::int16_t thumbLY = 0;
    std::int16_t thumbRX = 0;
    std::int16_t thumbRY = 0;
};
static_assert(sizeof(GamePadState) == 12);
static_assert(offsetof(GamePadState, leftTrigger) == 2 && offsetof(GamePadState, thumbLX) == 4);
static_assert(offsetof(GamePadState, thumbRY) == 10);

struct GamePadVibration {
    std::uint16_t leftMotorSpeed = 0;
    std::uint16_t rightMotorSpeed = 0;
};
static_assert(sizeof(GamePadVibration) == 4);

// False when no pad is connected at `index` (or the index is outside 0 to 3).
bool readGamePad(int index, GamePadState& state);
// False when no pad is connected at `index`; a pad without motors accepts and ignores it.
bool setGamePadVibration(int index, const GamePadVibration& vibration);

}  // namespace vaxo::platform
