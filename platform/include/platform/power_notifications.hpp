#pragma once
// Suspend and resume notifications of the system. Registered callbacks run on the notifying
// thread with the event type (7: resumed from suspend). On Linux nothing announces a resume to
// this layer yet; broadcastPowerEvent() is how a resume monitor (or a test) delivers one.
#include <cstdint>
#include <functional>

namespace vaxo::platform {

inline constexpr std::uint32_t kPowerEventResumeSuspend = 7;

using PowerRegistration = std::uint64_t;  // 0 is no registration

PowerRegistration registerSuspendResume(std::function<void(std::uint32_t eventType)> callback);
void unregisterSuspendResume(PowerRegistration registration);
void broadcastPowerEvent(std::uint32_t eventType);

}  // namespace vaxo::platform
