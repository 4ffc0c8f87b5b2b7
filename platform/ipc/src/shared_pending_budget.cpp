// The pending budget that several receiving ends of a process share.
#include "platform/ipc/ipc_channel.hpp"

namespace vaxo::platform {

bool SharedPendingBudget::take(std::size_t bytes) {
    std::size_t held = held_.load();
    do {
        if (held + bytes > limit_) {
            return false;
        }
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

void SharedPendingBudget::give(std::size_t bytes) { held_.fetch_sub(bytes); }

}  // namespace vaxo::platform
