/*
 * Runs one worker per process that turns a named event into a callback with the current volume.
 * SetProcessAudioVolumeCallback makes the notifier, changes its callback or drops it under the
 * process mutex. The worker waits on the event, acquires the session afresh for each query and
 * calls back only if the query succeeds.
 */
#include "settings/audio_volume_notifier.hpp"

#include <string>

#include "platform/os/named_event.hpp"
#include "session/setting_exports_table.hpp"
#include "session/xr_session.hpp"
#include "settings/settings_query_sink.hpp"

namespace vaxo::zorq::viewcore::settings {
namespace {

constexpr std::string_view kVolumeKey = settingExport("GetAudioVolumeNotify").key;

struct ProcessNotifier {
    std::mutex mutex;
    std::unique_ptr<AudioVolumeNotifier> notifier;
};

ProcessNotifier& processNotifier() {
    static ProcessNotifier n;
    return n;
}

}  // namespace

AudioVolumeNotifier::AudioVolumeNotifier(XrSession* session, AudioVolumeCallback callback)
    : session_(session), callback_(callback), event_(platform::NamedEvent::open(std::string(kAudioVolumeEventName))) {
    if (event_) worker_ = std::thread([this] { workerLoop(); });
}

AudioVolumeNotifier::~AudioVolumeNotifier() {
    // Set before the event, so the woken worker finds it; the join then keeps the members alive
    // until the worker has left them.
    stop_ = true;
    if (event_) event_->set();
    if (worker_.joinable()) worker_.join();
}

void AudioVolumeNotifier::workerLoop() {
    while (!stop_) {
        if (!event_->wait(kAudioVolumeStopCheck)) continue;
        if (stop_) break;
        // Read once, so SetCallback cannot change it between the null check and the call.
        const AudioVolumeCallback callback = callback_.load();
        if (callback == nullptr || session_ == nullptr) continue;
        // The session may be gone by now: only a registered one is asked, and it stays alive
        // while it is.
        const std::shared_ptr<XrSession> live = XrSession::Acquire(session_);
        if (!live) continue;
        std::uint8_t volume = 0;
        if (CurrentQuerySink().get(live.get(), kVolumeKey, sizeof volume, &volume) == 0) callback(session_, volume);
    }
}

std::int32_t SetProcessAudioVolumeCallback(XrSession* session, AudioVolumeCallback callback) {
    ProcessNotifier& n = processNotifier();
    // A running callback may itself come back here for the mutex; joining its worker under the
    // lock would block both.
    std::unique_ptr<AudioVolumeNotifier> stopped;
    {
        std::lock_guard lock(n.mutex);
        if (callback == nullptr) {
            stopped = std::move(n.notifier);
        } else if (n.notifier) {
            n.notifier->SetCallback(callback);
        } else {
            n.notifier = std::make_unique<AudioVolumeNotifier>(session, callback);
        }
    }
    return 0;  // `stopped` joins its worker here, outside the lock
}

}  // namespace vaxo::zorq::viewcore::settings
