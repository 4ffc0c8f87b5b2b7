#pragma once
// The evdev joysticks under /dev/input taken as game pads 0 to 3, in the order of their event
// device numbers. Devices are looked for again when a pad is asked for and none is open there,
// at most once a second, so that a pad plugged in later is found.
#include <chrono>
#include <mutex>
#include <optional>

#include "evdev_pad_mapping.hpp"
#include "platform/devices/game_pad.hpp"

namespace vaxo::platform::evdev {

class EvdevGamePads {
public:
    EvdevGamePads() = default;
    ~EvdevGamePads();
    EvdevGamePads(const EvdevGamePads&) = delete;
    EvdevGamePads& operator=(const EvdevGamePads&) = delete;

    bool read(int index, GamePadState& state);
    bool vibrate(int index, const GamePadVibration& vibration);

private:
    struct Pad {
        int fd = -1;
        AxisRanges ranges{};
        GamePadState state;
        bool rumble = false;
        int effectId = -1;
    };

    void RescanIfDue();
    void Drain(int index);
    void Close(int index);

    std::mutex mutex_;
    Pad pads_[kGamePadCount];
    std::optional<std::chrono::steady_clock::time_point> lastScan_;
};

}  // namespace vaxo::platform::evdev
