#pragma once
// The exports of libpanelscan.so, looked up by name by the runtime library and the settings
// tools. Counts are unsigned 64-bit; results 0 on success, -3 for a null array or capacity 0.
#include <cstdint>

#include "panelscan/device_enumeration_record.hpp"

extern "C" {

std::int32_t GetDeviceNum(std::uint64_t* count);
std::int32_t EnumerateDevices(std::uint64_t capacity,
                              vaxo::zorq::panelscan::DeviceEnumerationRecord* records);
std::int32_t GetMultiDisplayDeviceNum(std::uint64_t* count);
std::int32_t EnumerateMultiDisplayDevices(
    std::uint64_t capacity, vaxo::zorq::panelscan::MultiDisplayEnumerationRecord* records);

}  // extern "C"
