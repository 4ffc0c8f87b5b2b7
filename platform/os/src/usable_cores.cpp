/*
 * Counts the processors the calling thread may run on, which can be fewer than the machine has.
 */
#include "platform/os/usable_cores.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace vaxo::platform {

int usableCoreCount() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
    // hardware_concurrency may return 0 when the count is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace vaxo::platform
