#pragma once
// Game pads for tests, in a shared-memory block that the game-pad layer of any process reads
// once $ORVANE_SIMULATED_GAME_PADS names it: the test connects pads, sets their state and
// reads back the rumble the runtime asked for.
#include <atomic>
#include <memory>
#include <string>

#include "platform/game_pad.hpp"
#include "platform/shared_memory.hpp"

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
