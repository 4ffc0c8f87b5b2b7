#pragma once
// Suspend and resume notifications of the system. Registered callbacks run on the notifying
// thread with the event type (4: about to suspend, 7: resumed from suspend). The first
// registration starts listening to systemd-logind's PrepareForSleep on the system bus (again
// at a later registration when that bus went away); broadcastPowerEvent() delivers an event
// directly.
#include <cstdint>
#include <functional>
#include <utility>

namespace vaxo::platform {

inline constexpr std::uint32_t kPowerEventSuspend = 4;
inline constexpr std::uint32_t kPowerEventResumeSuspend = 7;

using PowerRegistration = std::uint64_t;  // 0 is no registration

PowerRegistration registerSuspendResume(std::function<void(std::uint32_t eventType)> callback);
// Waits for a delivery in progress, so that the callback never runs after this returns.
void unregisterSuspendResume(PowerRegistration registration);
void broadcastPowerEvent(std::uint32_t eventType);

// A registration that ends with its owner; no callback of it runs once it has ended.
class ScopedPowerRegistration {
public:
    ScopedPowerRegistration() = default;
    explicit ScopedPowerRegistration(std::function<void(std::uint32_t eventType)> callback)
        : id_(registerSuspendResume(std::move(callback))) {}
    ~ScopedPowerRegistration() { reset(); }
    ScopedPowerRegistration(ScopedPowerRegistration&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    ScopedPowerRegistration& operator=(ScopedPowerRegistration&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    void reset() {
        if (id_ != 0) unregisterSuspendResume(std::exchange(id_, 0));
    }
    bool active() const { return id_ != 0; }

private:
    PowerRegistration id_ = 0;
};

}  // namespace vaxo::platform
