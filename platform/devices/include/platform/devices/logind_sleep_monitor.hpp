#pragma once
// Listens on the system bus for systemd-logind's PrepareForSleep signal and reports each one on
// its own thread: true when the system is about to sleep, false once it has woken up. Only
// signals sent by the owner of "org.freedesktop.login1" count.
#include <functional>
#include <memory>

namespace vaxo::platform {

class LogindSleepMonitor {
public:
    using Handler = std::function<void(bool goingToSleep)>;

    // Null when the system bus cannot be reached or the subscription is refused. The bus is the
    // one DBUS_SYSTEM_BUS_ADDRESS names, else the system's.
    static std::unique_ptr<LogindSleepMonitor> start(Handler handler);
    // Stops and joins the thread; no handler runs after it returns.
    ~LogindSleepMonitor();
    LogindSleepMonitor(const LogindSleepMonitor&) = delete;
    LogindSleepMonitor& operator=(const LogindSleepMonitor&) = delete;

    // False once the bus connection has ended; nothing more will be reported.
    bool listening() const;

    struct State;

private:
    explicit LogindSleepMonitor(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vaxo::platform
