#include "tracking/read_node_record.hpp"

#include <string>

#include "middleware/runtime/waits.hpp"
#include "platform/os/clock.hpp"

namespace vaxo::zorq::viewcore {

bool ReadNodeRecord(const XrSessionDataAccess& access, std::string_view dataName, void* destination) {
    const std::string name(dataName);
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(scaledWait(kReadNodeRecordWait));
    const std::uint64_t start = platform::nowNs();
    for (;;) {
        std::uint64_t actualTime = 0;
        if (access.readDataByTime != nullptr &&
            access.readDataByTime(static_cast<std::int32_t>(access.graphHandle), name.c_str(),
                                  static_cast<std::uint8_t*>(destination), &actualTime)) {
            return true;
        }
        if (platform::nowNs() - start >= static_cast<std::uint64_t>(wait.count())) return false;
    }
}

}  // namespace vaxo::zorq::viewcore
