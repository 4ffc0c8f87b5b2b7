/*
 * Runs a separate dbus-daemon in a temporary folder and points DBUS_SYSTEM_BUS_ADDRESS at it, so
 * that code opening the system bus meets a simulated login manager. Two client connections emit
 * the same sleep signal, but just one of them owns the login manager's name. The State collects
 * each resource as start() gains it, and its destructor undoes them on shutdown as well as after a
 * failed start.
 */
#include "platform/devices/private_system_bus.hpp"

#include "platform/os/process.hpp"

#include <systemd/sd-bus.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vaxo::platform {
namespace {

namespace fs = std::filesystem;

// Bounds both the wait for the daemon to accept connections and the wait for it to exit.
constexpr auto kStartWait = std::chrono::seconds(5);

std::string busConfig(const fs::path& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>custom</type>\n  <listen>unix:path=" + socket.string() + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n  </policy>\n</busconfig>\n";
}

// A client connection of the bus; null when it cannot connect.
sd_bus* connectTo(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    // Marking the connection as a bus client makes sd-bus do the Hello exchange that a message bus
    // expects before other traffic.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

bool emit(sd_bus* bus, bool goingToSleep) {
    if (bus == nullptr) return false;
    const int r = sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                     "b", goingToSleep ? 1 : 0);
    // The flush sends the queued signal before returning, as no event loop runs on this connection
    // to do it later.
    return r >= 0 && sd_bus_flush(bus) >= 0;
}

}  // namespace

struct PrivateSystemBus::State {
    fs::path folder;
    std::string address;
    std::unique_ptr<ChildProcess> daemon;
    sd_bus* login = nullptr;
    sd_bus* impostor = nullptr;
    // Empty when the variable was not set, in which case the destructor removes it instead of
    // leaving an empty value.
    std::optional<std::string> previousAddress;

    ~State() {
        // The connections close while the daemon still runs, and the folder with its socket goes
        // last, after the daemon has been told to stop.
        sd_bus_flush_close_unref(login);
        sd_bus_flush_close_unref(impostor);
        if (daemon) {
            daemon->kill(SIGTERM);
            daemon->wait(kStartWait);
        }
        if (previousAddress) {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previousAddress->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

std::unique_ptr<PrivateSystemBus> PrivateSystemBus::start() {
    auto state = std::make_unique<State>();
    // Saved before the first early return, because the destructor restores the environment from it
    // even when the start fails.
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) state->previousAddress = old;
    static int counter = 0;
    state->folder = fs::temp_directory_path() /
                    ("orvane-bus-" + std::to_string(currentProcessId()) + "-" + std::to_string(++counter));
    std::error_code error;
    fs::create_directories(state->folder, error);
    if (error) return nullptr;
    const fs::path socket = state->folder / "bus";
    { std::ofstream(state->folder / "bus.conf") << busConfig(socket); }
    // The configuration stream was a temporary and is already closed, so the daemon reads a
    // complete file. With --nofork the daemon stays the direct child that the destructor signals
    // and waits for.
    state->daemon = ChildProcess::start("/usr/bin/dbus-daemon",
                                        {"--nofork", "--nopidfile", "--config-file=" + (state->folder / "bus.conf").string()});
    if (!state->daemon) return nullptr;
    state->address = "unix:path=" + socket.string();
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (state->login == nullptr && std::chrono::steady_clock::now() < deadline) {
        // The socket file can appear shortly before the daemon accepts clients, so a failed
        // connection is retried after 5 ms until the deadline.
        if (fs::exists(socket)) state->login = connectTo(state->address);
        if (state->login == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The name is taken before the address is published, so whoever connects through the variable
    // finds the login manager's name already owned.
    if (state->login == nullptr || sd_bus_request_name(state->login, "org.freedesktop.login1", 0) < 0) return nullptr;
    state->impostor = connectTo(state->address);
    if (state->impostor == nullptr) return nullptr;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", state->address.c_str(), 1);
    return std::unique_ptr<PrivateSystemBus>(new PrivateSystemBus(std::move(state)));
}

PrivateSystemBus::PrivateSystemBus(std::unique_ptr<State> state) : state_(std::move(state)) {}
PrivateSystemBus::~PrivateSystemBus() = default;

const std::string& PrivateSystemBus::address() const { return state_->address; }
bool PrivateSystemBus::emitPrepareForSleep(bool goingToSleep) { return emit(state_->login, goingToSleep); }
// The signal has the same path, interface and member, but its sender does not own
// org.freedesktop.login1, so a match on that sender should not deliver it.
bool PrivateSystemBus::emitPrepareForSleepAsImpostor(bool goingToSleep) { return emit(state_->impostor, goingToSleep); }

}  // namespace vaxo::platform
