/*
 * Listens on the system bus for the login manager's PrepareForSleep signal and passes its flag to
 * a handler. start() connects, adds the match and launches one thread, which alternates between
 * processing bus messages and sleeping in poll(). An eventfd in the same poll() lets the
 * destructor end that thread, which is joined before the bus it uses is released.
 */
#include "platform/devices/logind_sleep_monitor.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <thread>

namespace vaxo::platform {

struct LogindSleepMonitor::State {
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    int wakeFd = -1;
    Handler handler;
    std::atomic<bool> listening{true};
    std::thread thread;

    // The thread must have been joined or never started by now, since it uses all of these. Early
    // returns in start() also clean up through here, with whatever was opened so far.
    ~State() {
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
        int goingToSleep = 0;
        if (sd_bus_message_read(message, "b", &goingToSleep) < 0) return 0;  // a malformed signal is ignored
        // Runs on the monitor's thread, inside sd_bus_process(), so a slow handler delays later
        // signals.
        static_cast<State*>(userdata)->handler(goingToSleep != 0);
        return 0;
    }

    // sd-bus gives an absolute monotonic deadline, or none.
    int pollTimeoutMs() const {
        std::uint64_t deadlineUs = 0;
        if (sd_bus_get_timeout(bus, &deadlineUs) <= 0 || deadlineUs == UINT64_MAX) return -1;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const auto nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
        // Rounds up, so that poll() does not wake just before the deadline and spin: 1500
        // microseconds left give 2 ms.
        return deadlineUs <= nowUs ? 0 : static_cast<int>((deadlineUs - nowUs) / 1000u + 1);
    }

    void run() {
        for (;;) {
            int r;
            // Drains everything first, since messages sd-bus has already queued would not make the
            // descriptor readable again.
            while ((r = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (r < 0) return;  // the bus went away: nothing more will come
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                             {wakeFd, POLLIN, 0}};
            const int timeoutMs = pollTimeoutMs();
            if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
        }
    }
};

std::unique_ptr<LogindSleepMonitor> LogindSleepMonitor::start(Handler handler) {
    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0 || sd_bus_open_system(&state->bus) < 0) return nullptr;
    if (sd_bus_match_signal(state->bus, &state->slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", "PrepareForSleep", &State::onSignal, state.get()) < 0) {
        return nullptr;
    }
    // The State stays at its heap address when the unique_ptr is moved below, so the thread's
    // pointer remains valid.
    State* raw = state.get();
    state->thread = std::thread([raw] {
        raw->run();
        // Tells owners that the loop has ended, for instance after a lost bus, and that a new
        // monitor is needed.
        raw->listening.store(false);
    });
    return std::unique_ptr<LogindSleepMonitor>(new LogindSleepMonitor(std::move(state)));
}

LogindSleepMonitor::LogindSleepMonitor(std::unique_ptr<State> state) : state_(std::move(state)) {}

bool LogindSleepMonitor::listening() const { return state_->listening.load(); }

LogindSleepMonitor::~LogindSleepMonitor() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(state_->wakeFd, &one, sizeof one);
    state_->thread.join();
}

}  // namespace vaxo::platform
