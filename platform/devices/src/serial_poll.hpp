#pragma once
// poll() against a deadline, restarted after signals.
#include <chrono>
#include <span>

#include <poll.h>

namespace vaxo::platform::detail {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadlineAfter(std::chrono::milliseconds timeout) {
    return std::chrono::steady_clock::now() + timeout;
}

// Number of ready descriptors (0 once the deadline has passed), or -1 on failure.
int pollUntil(std::span<pollfd> fds, Deadline deadline);

}  // namespace vaxo::platform::detail
