#pragma once
// The records that the device-enumeration library fills in arrays its callers own (viewcore
// passes them on to applications). They cross
// between separately built files, so their layout is fixed to the byte.
#include <cstddef>
#include <cstdint>

namespace vaxo::zorq::device_enumeration {

struct DeviceEnumerationRecord {
    std::int32_t index;      // device index, or position in the discovery list of its kind
    char name[256];          // zero-terminated; filled only when several displays of one model
    char productId[256];     // zero-terminated: "MORV-A1", "MORV-A2", "MORV-B1", "Deviceless"
    std::int32_t rectA[4];   // the display on the virtual desktop: left, top, right, bottom
    std::int32_t rectB[4];   // the primary monitor, same form
};
static_assert(sizeof(DeviceEnumerationRecord) == 548);
static_assert(offsetof(DeviceEnumerationRecord, index) == 0);
static_assert(offsetof(DeviceEnumerationRecord, name) == 4);
static_assert(offsetof(DeviceEnumerationRecord, productId) == 260);
static_assert(offsetof(DeviceEnumerationRecord, rectA) == 516);
static_assert(offsetof(DeviceEnumerationRecord, rectB) == 532);

struct MultiDisplayEnumerationRecord {
    DeviceEnumerationRecord device;
    std::int32_t multiDisplayMode;  // the MORV-A2 multi-display mode, 0 to 4
};
static_assert(sizeof(MultiDisplayEnumerationRecord) == 552);
static_assert(offsetof(MultiDisplayEnumerationRecord, device) == 0);
static_assert(offsetof(MultiDisplayEnumerationRecord, multiDisplayMode) == 548);

}  // namespace vaxo::zorq::device_enumeration
