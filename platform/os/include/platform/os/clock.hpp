#pragma once
// Monotonic clock in nanoseconds, the same in every process; tests may install their own.
#include <chrono>
#include <cstdint>

namespace vaxo::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t nowNs() const = 0;
    virtual void sleepFor(std::chrono::nanoseconds d) const = 0;
};

const Clock& steadyClock();          // CLOCK_MONOTONIC
const Clock& clock();                // the installed clock (steadyClock() unless replaced)
void installClock(const Clock* c);   // null restores steadyClock(); for tests
inline std::uint64_t nowNs() { return clock().nowNs(); }

}  // namespace vaxo::platform
