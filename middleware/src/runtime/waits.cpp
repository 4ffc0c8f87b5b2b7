/*
 * Scales wait times by a percentage that is read from the environment once, on first use, and then
 * kept for the life of the process.
 */
#include "middleware/runtime/waits.hpp"

#include <cstdlib>

namespace vaxo::zorq::viewcore {
namespace {

long long scalePercent() {
    static const long long percent = [] {
        const char* text = std::getenv("ORVANE_WAIT_SCALE_PERCENT");
        if (text == nullptr) {
            return 100LL;
        }
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        // The whole text must be a number from 1 to 100000; "50x" or "0" falls back to 100.
        return (end != text && *end == '\0' && value > 0 && value <= 100000) ? value : 100LL;
    }();
    return percent;
}

}  // namespace

Milliseconds scaledWait(Milliseconds base) {
    // Integer division rounds down, so 250 ms at 50 percent gives 125, while 1 ms gives 0 and is
    // raised to 1.
    const long long scaled = base.count() * scalePercent() / 100;
    return Milliseconds(scaled < 1 ? 1 : scaled);
}

}  // namespace vaxo::zorq::viewcore
