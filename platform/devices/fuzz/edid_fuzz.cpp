// A monitor's EDID as RandR hands it over.
#include "platform/devices/edid.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vaxo::platform::parseEdid({data, size});
    return 0;
}
