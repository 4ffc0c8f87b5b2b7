#pragma once
// One attached display as the device-enumeration library lists it. Sessions are keyed by
// `name`, run the graph `index` and take the process's product id from `productId`.
#include <cstddef>
#include <cstdint>

namespace vaxo::zorq::viewcore {

struct DeviceEnumerationRecord {
    std::int32_t index;
    char name[256];
    char productId[256];
    std::int32_t rectA[4];
    std::int32_t rectB[4];
};
static_assert(sizeof(DeviceEnumerationRecord) == 548);
static_assert(offsetof(DeviceEnumerationRecord, name) == 4);
static_assert(offsetof(DeviceEnumerationRecord, productId) == 260);
static_assert(offsetof(DeviceEnumerationRecord, rectA) == 516);
static_assert(offsetof(DeviceEnumerationRecord, rectB) == 532);

// The multi-display form: the record and one more int32.
struct MultiDisplayDeviceEnumerationRecord {
    DeviceEnumerationRecord device;
    std::int32_t display;
};
static_assert(sizeof(MultiDisplayDeviceEnumerationRecord) == 552);

}  // namespace vaxo::zorq::viewcore
