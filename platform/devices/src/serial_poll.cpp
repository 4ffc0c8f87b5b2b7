/*
 * Waits for descriptors until a deadline, recomputing the time left after each signal so that
 * interruptions do not extend the wait.
 */
#include "serial_poll.hpp"

#include <cerrno>

namespace vaxo::platform::detail {

int pollUntil(std::span<pollfd> fds, Deadline deadline) {
    for (;;) {
        // Rounding up turns 0.4 ms left into 1 ms instead of a zero wait that returns early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready >= 0) return ready;
        if (errno != EINTR) return -1;
    }
}

}  // namespace vaxo::platform::detail
