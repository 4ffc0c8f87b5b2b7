/*
 * Plays the device side of game pads through a named shared memory block, whose name it publishes
 * in an environment variable. Tests write connection and state into a pad's slot and read back the
 * vibration stored there. Indexes are not checked.
 */
#include "platform/simulated/simulated_game_pads.hpp"

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace vaxo::platform {

SimulatedGamePads::SimulatedGamePads(const std::string& name) : name_(name) {
    // A block left under this name would otherwise be reused.
    SharedMemory::unlink(name);
    memory_ = SharedMemory::open(name, sizeof(SimulatedGamePadBlock));
    if (!memory_) throw std::runtime_error("cannot create the simulated game pads " + name);
    block_ = new (memory_->data()) SimulatedGamePadBlock{};
    setenv(kSimulatedGamePadsVariable, name.c_str(), 1);
}

SimulatedGamePads::~SimulatedGamePads() {
    unsetenv(kSimulatedGamePadsVariable);
    SharedMemory::unlink(name_);
}

void SimulatedGamePads::connect(int index, bool connected) {
    block_->pads[index].connected.store(connected ? 1 : 0, std::memory_order_release);
}

void SimulatedGamePads::setState(int index, const GamePadState& state) {
    SimulatedGamePadSlot& slot = block_->pads[index];
    slot.state = state;
    // Raised after the state is written, so an acquire load that sees the new generation also sees
    // that state.
    slot.generation.fetch_add(1, std::memory_order_release);
}

GamePadVibration SimulatedGamePads::vibration(int index) const {
    const SimulatedGamePadSlot& slot = block_->pads[index];
    // Pairs with the writer's counter, so the vibration is read after it.
    slot.vibrationWrites.load(std::memory_order_acquire);
    return slot.vibration;
}

std::uint32_t SimulatedGamePads::vibrationWrites(int index) const {
    return block_->pads[index].vibrationWrites.load(std::memory_order_acquire);
}

}  // namespace vaxo::platform
