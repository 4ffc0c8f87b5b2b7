// A notification frame from a MORV-B1 display.
#include <cstddef>
#include <cstdint>
#include <span>

#include "a2b1/wn/wn_notification_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    com::vaxo::zkt::small_dev::ParseNotificationFrame(std::span(data, size));
    return 0;
}
