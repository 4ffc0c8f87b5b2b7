#pragma once
// For tests: counts the power events the process delivers, so that a test knows when every registered
// callback has had one (they all run in one delivery).
#include "platform/devices/power_notifications.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vaxo::platform {

class PowerEventProbe {
public:
    PowerEventProbe()
        : registration_([this](std::uint32_t) {
              std::lock_guard lock(mutex_);
              ++count_;
              changed_.notify_all();
          }) {}

    // True once `count` events have been delivered since the probe was made, to every callback:
    // the probe may be called before others, and an unregistration waits for the delivery.
    bool waitFor(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        const bool reached = changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
        lock.unlock();
        unregisterSuspendResume(0);
        return reached;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    ScopedPowerRegistration registration_;
};

}  // namespace vaxo::platform
