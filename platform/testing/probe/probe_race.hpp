#pragma once
// The blocks of the probe's open/close race ("shm-race"), shared by the probe and the test that
// makes the control block.
#include <atomic>
#include <cstdint>

namespace vaxo::platform::test {

struct RaceControl {
    std::atomic<std::uint32_t> arrived;  // racers start together, so that their rounds overlap
    std::atomic<std::uint32_t> busy;
    std::uint32_t holding;  // processes holding the raced name, counted under `busy`
};
static_assert(sizeof(RaceControl) == 12 && std::atomic<std::uint32_t>::is_always_lock_free);

inline constexpr std::uint32_t kRacers = 2;

struct RacedBlock {
    std::uint32_t holders;  // holders of this very object, counted under the control's `busy`
};

}  // namespace vaxo::platform::test
