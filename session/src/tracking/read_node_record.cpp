/*
 * Polls the session's data reader until it delivers the named record or the scaled limit has
 * passed, measuring time and sleeping on the same clock.
 */
#include "tracking/read_node_record.hpp"

#include <algorithm>
#include <string>

#include "middleware/runtime/waits.hpp"
#include "platform/os/clock.hpp"

namespace vaxo::zorq::viewcore {

bool ReadNodeRecord(const XrSessionDataAccess& access, std::string_view dataName, void* destination,
                    std::chrono::milliseconds limit) {
    const std::string name(dataName);
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(scaledWait(limit));
    const platform::Clock& clock = platform::clock();
    const std::uint64_t start = clock.nowNs();
    for (;;) {
        std::uint64_t actualTime = 0;
        // A missing reader counts as a failed try, so such a call still waits out the limit before
        // returning false.
        if (access.readDataByTime != nullptr &&
            access.readDataByTime(static_cast<std::int32_t>(access.graphHandle), name.c_str(),
                                  static_cast<std::uint8_t*>(destination), &actualTime)) {
            return true;
        }
        const auto waited = std::chrono::nanoseconds(clock.nowNs() - start);
        // Tested after the try, so even a zero limit gets one read.
        if (waited >= wait) return false;
        // The last sleep is cut to the time left: with 0.4 ms remaining it asks for 0.4 ms, not
        // the full pause.
        clock.sleepFor(std::min<std::chrono::nanoseconds>(kReadNodeRecordPause, wait - waited));
    }
}

}  // namespace vaxo::zorq::viewcore
