/*
 * Serves time from an atomically installed clock, falling back to the constant monotonic one when
 * the pointer is null.
 */
#include "platform/os/clock.hpp"

#include <time.h>

#include <atomic>
#include <thread>

namespace vaxo::platform {
namespace {

class MonotonicClock final : public Clock {
public:
    std::uint64_t nowNs() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // 2 s and 5 ns give 2,000,000,005.
        return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
    }
    void sleepFor(std::chrono::nanoseconds d) const override {
        if (d.count() > 0) {
            std::this_thread::sleep_for(d);
        }
    }
};

const MonotonicClock kMonotonicClock;
std::atomic<const Clock*> installedClock{nullptr};

}  // namespace

const Clock& steadyClock() { return kMonotonicClock; }

const Clock& clock() {
    const Clock* c = installedClock.load(std::memory_order_acquire);
    return c != nullptr ? *c : kMonotonicClock;
}

// Only the pointer is kept, so the clock must outlive its installation; release pairs with the
// acquire in clock().
void installClock(const Clock* c) { installedClock.store(c, std::memory_order_release); }

}  // namespace vaxo::platform
