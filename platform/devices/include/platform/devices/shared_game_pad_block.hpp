#pragma once
// The shared-memory block of game pads that a test drives: once $ORVANE_SIMULATED_GAME_PADS
// names one, the game-pad layer of any process reads its pads there instead of evdev.
#include <atomic>
#include <cstdint>

#include "platform/devices/game_pad.hpp"

namespace vaxo::platform {

inline constexpr const char* kSimulatedGamePadsVariable = "ORVANE_SIMULATED_GAME_PADS";

// One pad of the block. `generation` is raised after every change, so that a reader that sees
// the new generation also sees what was written before it.
struct SimulatedGamePadSlot {
    std::atomic<std::uint32_t> connected;
    std::atomic<std::uint32_t> generation;
    GamePadState state;
    GamePadVibration vibration;
    std::atomic<std::uint32_t> vibrationWrites;
};
static_assert(sizeof(SimulatedGamePadSlot) == 28);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

struct SimulatedGamePadBlock {
    SimulatedGamePadSlot pads[kGamePadCount];
};
static_assert(sizeof(SimulatedGamePadBlock) == 28 * kGamePadCount);

}  // namespace vaxo::platform
