/*
 * Holds the process-wide base names of the IPC channels, derived from a product id, and builds
 * full channel names from them. Both ends must set the same product id before they build names.
 */
#include "middleware/ipc/channel_names.hpp"

#include <mutex>

namespace vaxo::zorq::viewcore {
namespace {

std::mutex& baseNamesMutex() {
    static std::mutex m;
    return m;
}

ChannelBaseNames& baseNames() {
    static ChannelBaseNames names;
    return names;
}

}  // namespace

void SetChannelBaseNames(std::string_view productId) {
    const std::string suffix = ":" + std::string(productId) + ":";
    std::lock_guard lock(baseNamesMutex());
    baseNames() = {"runtime-server" + suffix, "runtime-client" + suffix, "runtime-client-ack" + suffix,
                   "runtime-server-ack" + suffix};
}

// Returns a copy made under the lock, so a later SetChannelBaseNames cannot change it in the
// caller's hands.
ChannelBaseNames GetChannelBaseNames() {
    std::lock_guard lock(baseNamesMutex());
    return baseNames();
}

// Base "runtime-server:P:" with connection 2, process 100 and thread 7 gives
// "runtime-server:P:2:100-7".
std::string MakeChannelName(std::string_view base, std::uint32_t processId, std::uint32_t threadId,
                            std::int32_t connectionNumber) {
    return std::string(base) + std::to_string(connectionNumber) + ":" + std::to_string(processId) + "-" +
           std::to_string(threadId);
}

}  // namespace vaxo::zorq::viewcore
