#pragma once
// Calls the application back when the display reports a new audio volume: trackd's device
// node sets a named event, a worker here wakes, reads the volume through the session and
// calls the callback. One per process.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "session/session_types.hpp"

namespace vaxo::platform {
class NamedEvent;
}

namespace vaxo::zorq::viewcore::settings {

// Shared with the display's device node in trackd.
inline constexpr std::string_view kAudioVolumeEventName = "Local\\WnAudioVolumeCallback";
// How often the waiting worker looks at its stop flag.
inline constexpr std::chrono::milliseconds kAudioVolumeStopCheck{100};

class AudioVolumeNotifier {
public:
    AudioVolumeNotifier(XrSession* session, AudioVolumeCallback callback);
    ~AudioVolumeNotifier();
    void SetCallback(AudioVolumeCallback callback) { callback_.store(callback); }

private:
    void workerLoop();

    XrSession* session_;
    std::atomic<AudioVolumeCallback> callback_;
    std::unique_ptr<platform::NamedEvent> event_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

// SetAudioVolumeCallback after its gate: null destroys the notifier, otherwise it is made or
// its callback replaced. Always 0.
std::int32_t SetProcessAudioVolumeCallback(XrSession* session, AudioVolumeCallback callback);

}  // namespace vaxo::zorq::viewcore::settings
