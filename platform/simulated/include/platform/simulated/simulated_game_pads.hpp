#pragma once
// Game pads for tests, in the shared block that the game-pad layer of any process reads once
// $ORVANE_SIMULATED_GAME_PADS names it: the test connects pads, sets their state and reads back
// the rumble the runtime asked for.
#include <memory>
#include <string>

#include "platform/devices/shared_game_pad_block.hpp"
#include "platform/os/shared_memory.hpp"

namespace vaxo::platform {

class SimulatedGamePads {
public:
    // Creates the block `name` (no pad connected) and points $ORVANE_SIMULATED_GAME_PADS at it;
    // the destructor removes both.
    explicit SimulatedGamePads(const std::string& name);
    ~SimulatedGamePads();
    SimulatedGamePads(const SimulatedGamePads&) = delete;
    SimulatedGamePads& operator=(const SimulatedGamePads&) = delete;

    void connect(int index, bool connected);
    void setState(int index, const GamePadState& state);
    GamePadVibration vibration(int index) const;
    // How often the runtime has set the motors of pad `index`.
    std::uint32_t vibrationWrites(int index) const;

private:
    std::string name_;
    std::unique_ptr<SharedMemory> memory_;
    SimulatedGamePadBlock* block_;
};

}  // namespace vaxo::platform
