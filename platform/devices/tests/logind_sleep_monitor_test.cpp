// Suspend and resume from the login manager's PrepareForSleep signal on a private system bus:
// the signals arrive in order, a sender that does not own the login manager's name is not
// heard, and the registered power callbacks get suspend (4) and resume (7).
#include <platform/devices/logind_sleep_monitor.hpp>
#include <platform/devices/power_notifications.hpp>
#include <platform/devices/private_system_bus.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace vaxo::platform {
namespace {

// What a handler was told, with a wait for the next items.
template <typename T>
class Heard {
public:
    // Handlers may run on a thread other than the test's, so the list is changed only under the
    // lock that waitFor also takes.
    void add(T value) {
        std::lock_guard lock(mutex_);
        values_.push_back(value);
        changed_.notify_all();
    }
    // Returns a copy of everything heard so far. That can be more than count, or fewer if five
    // seconds pass first, so callers compare the result instead of assuming its size.
    std::vector<T> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return values_.size() >= count; });
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

TEST(LogindSleepMonitor, HearsTheLoginManagerOnly) {
    // The bus has to be up before the monitor: start returns null when it reaches no bus, as the
    // next test shows.
    auto bus = PrivateSystemBus::start();
    ASSERT_NE(bus, nullptr);
    // Declared before the monitor so that it is destroyed after it; the handler holds a reference
    // to it.
    Heard<bool> heard;
    auto monitor = LogindSleepMonitor::start([&](bool goingToSleep) { heard.add(goingToSleep); });
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->listening());
    // The impostor's signal comes first and carries the same value as the real one. If it were
    // heard, the list would begin true, true and not true, false.
    ASSERT_TRUE(bus->emitPrepareForSleepAsImpostor(true));
    ASSERT_TRUE(bus->emitPrepareForSleep(true));
    ASSERT_TRUE(bus->emitPrepareForSleepAsImpostor(false));
    ASSERT_TRUE(bus->emitPrepareForSleep(false));
    EXPECT_EQ(heard.waitFor(2), (std::vector<bool>{true, false}));
}

TEST(LogindSleepMonitor, EndsWhenTheBusGoesAwayAndWithoutABus) {
    auto bus = PrivateSystemBus::start();
    ASSERT_NE(bus, nullptr);
    auto monitor = LogindSleepMonitor::start([](bool) {});
    ASSERT_NE(monitor, nullptr);
    bus.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loss of the bus is noticed some time after reset returns, so the state is polled for up
    // to five seconds.
    while (monitor->listening() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(monitor->listening());

    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvane-bus", 1);
    EXPECT_EQ(LogindSleepMonitor::start([](bool) {}), nullptr);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(PowerNotifications, SleepAndWakeReachTheRegisteredCallbacks) {
    auto bus = PrivateSystemBus::start();
    ASSERT_NE(bus, nullptr);
    Heard<std::uint32_t> first, second;
    const auto a = registerSuspendResume([&](std::uint32_t type) { first.add(type); });
    const auto b = registerSuspendResume([&](std::uint32_t type) { second.add(type); });
    ASSERT_TRUE(bus->emitPrepareForSleep(true));
    ASSERT_TRUE(bus->emitPrepareForSleep(false));
    const std::vector<std::uint32_t> both{kPowerEventSuspend, kPowerEventResumeSuspend};
    EXPECT_EQ(first.waitFor(2), both);
    EXPECT_EQ(second.waitFor(2), both);
    unregisterSuspendResume(a);
    ASSERT_TRUE(bus->emitPrepareForSleep(true));
    // The third item shows that this signal was delivered. Without waiting for it, the check on
    // first could pass merely because nothing had arrived yet.
    EXPECT_EQ(second.waitFor(3).size(), 3u);
    EXPECT_EQ(first.waitFor(2), both);  // unregistered: nothing more
    // The callback refers to a local, so it is unregistered before the test returns.
    unregisterSuspendResume(b);
}

}  // namespace
}  // namespace vaxo::platform
