#pragma once
// A private D-Bus daemon standing in for the system bus in tests, with a peer that speaks for
// systemd-logind on it (it owns "org.freedesktop.login1") and one that merely pretends to.
// While the object lives, DBUS_SYSTEM_BUS_ADDRESS names the private bus.
#include <memory>
#include <optional>
#include <string>

namespace vaxo::platform {

class PrivateSystemBus {
public:
    // Null when dbus-daemon cannot be started or reached.
    static std::unique_ptr<PrivateSystemBus> start();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    const std::string& address() const;
    // PrepareForSleep(goingToSleep) from the login manager, or from a peer that does not own
    // its name.
    bool emitPrepareForSleep(bool goingToSleep);
    bool emitPrepareForSleepAsImpostor(bool goingToSleep);

    struct State;

private:
    explicit PrivateSystemBus(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vaxo::platform
