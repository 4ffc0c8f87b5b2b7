#pragma once
// The library's once-per-process set-up: logging for the product of the first session, and
// the binding of the device-enumeration library.
#include <cstdint>

#include "session/device_enumeration_record.hpp"
#include "session/session_types.hpp"

namespace vaxo::zorq::viewcore {

// Creates the process's logging set-up when there is none yet, under the creation lock.
void EnsureLogging(const char* productName);
// vaxo_zorqSetDebugLogCallback: 0, or -3 when no logging set-up could be made.
std::int32_t SetDebugLogCallback(const char* productName, DebugLogCallback callback);

// Binds <install path>/lib/libpanelscan.so once: 0, -3 (not loadable) or -4 (a function
// missing; the library is released and the next call tries again).
std::int32_t BindDeviceEnumeration(const char* productName);

struct DeviceEnumerationFunctions {
    std::int32_t (*getDeviceNum)(std::uint64_t* count) = nullptr;
    std::int32_t (*enumerateDevices)(std::uint64_t count, DeviceEnumerationRecord* records) = nullptr;
    std::int32_t (*getMultiDisplayDeviceNum)(std::uint64_t* count) = nullptr;
    std::int32_t (*enumerateMultiDisplayDevices)(std::uint64_t count,
                                                 MultiDisplayDeviceEnumerationRecord* records) = nullptr;
};
// The bound functions (all null before a successful binding).
DeviceEnumerationFunctions BoundDeviceEnumeration();

}  // namespace vaxo::zorq::viewcore
