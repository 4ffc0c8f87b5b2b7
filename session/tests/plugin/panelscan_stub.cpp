// Stands in for the display-list library: fixed answers, and built once without its last
// function (PANELSCAN_STUB_PARTIAL) for the binding's refusal of an incomplete library.
#include <cstdint>

#include "session/device_enumeration_record.hpp"

using vaxo::zorq::viewcore::DeviceEnumerationRecord;
using vaxo::zorq::viewcore::MultiDisplayDeviceEnumerationRecord;

extern "C" {

__attribute__((visibility("default"))) std::int32_t GetDeviceNum(std::uint64_t* count) {
    *count = 7;
    return 0;
}

__attribute__((visibility("default"))) std::int32_t EnumerateDevices(std::uint64_t, DeviceEnumerationRecord*) {
    return 0;
}

__attribute__((visibility("default"))) std::int32_t GetMultiDisplayDeviceNum(std::uint64_t* count) {
    *count = 8;
    return 0;
}

#ifndef PANELSCAN_STUB_PARTIAL
__attribute__((visibility("default"))) std::int32_t EnumerateMultiDisplayDevices(std::uint64_t,
                                                                                  MultiDisplayDeviceEnumerationRecord*) {
    return 9;
}
#endif
}
