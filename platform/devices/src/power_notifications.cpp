#include "platform/devices/power_notifications.hpp"

#include "platform/devices/logind_sleep_monitor.hpp"

#include <map>
#include <mutex>

namespace vaxo::platform {
namespace {

struct Registrations {
    std::mutex mutex;
    std::map<PowerRegistration, std::function<void(std::uint32_t)>> callbacks;
    PowerRegistration next = 1;
    // The login manager's sleep signals, listened to from the first registration on.
    std::unique_ptr<LogindSleepMonitor> monitor;
};
Registrations& registrations() {
    static Registrations instance;
    return instance;
}

}  // namespace

PowerRegistration registerSuspendResume(std::function<void(std::uint32_t eventType)> callback) {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    if (!r.monitor || !r.monitor->listening()) {
        r.monitor.reset();
        r.monitor = LogindSleepMonitor::start([](bool goingToSleep) {
            broadcastPowerEvent(goingToSleep ? kPowerEventSuspend : kPowerEventResumeSuspend);
        });
    }
    r.callbacks.emplace(r.next, std::move(callback));
    return r.next++;
}

void unregisterSuspendResume(PowerRegistration registration) {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    r.callbacks.erase(registration);
}

// Callbacks run under the lock so that an unregistered one never runs afterwards.
void broadcastPowerEvent(std::uint32_t eventType) {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    for (auto& [id, callback] : r.callbacks) callback(eventType);
}

}  // namespace vaxo::platform
