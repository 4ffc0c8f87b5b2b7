// The pads a process reads: the simulated block named by $ORVANE_SIMULATED_GAME_PADS, or the
// evdev joysticks. The block is opened afresh on every call, so that a test may replace it.
#include <cstdlib>

#include "evdev_game_pads.hpp"
#include "platform/devices/game_pad.hpp"
#include "platform/devices/shared_game_pad_block.hpp"
#include "platform/os/shared_memory.hpp"

namespace vaxo::platform {
namespace {

evdev::EvdevGamePads& EvdevPads() {
    static evdev::EvdevGamePads pads;
    return pads;
}

// Null when no simulated block is named; a named block that is missing or of another size
// connects no pad.
std::unique_ptr<SharedMemory> OpenSimulatedBlock(bool& simulated) {
    const char* name = std::getenv(kSimulatedGamePadsVariable);
    simulated = name != nullptr && name[0] != '\0';
    if (!simulated) return nullptr;
    return SharedMemory::open(name, sizeof(SimulatedGamePadBlock), SharedMemory::Mode::OpenExisting);
}

SimulatedGamePadSlot* ConnectedSlot(SharedMemory& memory, int index) {
    auto* block = static_cast<SimulatedGamePadBlock*>(memory.data());
    SimulatedGamePadSlot& slot = block->pads[index];
    return slot.connected.load(std::memory_order_acquire) != 0 ? &slot : nullptr;
}

}  // namespace

bool readGamePad(int index, GamePadState& state) {
    if (index < 0 || index >= kGamePadCount) return false;
    bool simulated = false;
    const auto memory = OpenSimulatedBlock(simulated);
    if (!simulated) return EvdevPads().read(index, state);
    SimulatedGamePadSlot* slot = memory ? ConnectedSlot(*memory, index) : nullptr;
    if (slot == nullptr) return false;
    slot->generation.load(std::memory_order_acquire);
    state = slot->state;
    return true;
}

bool setGamePadVibration(int index, const GamePadVibration& vibration) {
    if (index < 0 || index >= kGamePadCount) return false;
    bool simulated = false;
    const auto memory = OpenSimulatedBlock(simulated);
    if (!simulated) return EvdevPads().vibrate(index, vibration);
    SimulatedGamePadSlot* slot = memory ? ConnectedSlot(*memory, index) : nullptr;
    if (slot == nullptr) return false;
    slot->vibration = vibration;
    slot->vibrationWrites.fetch_add(1, std::memory_order_release);
    return true;
}

}  // namespace vaxo::platform
