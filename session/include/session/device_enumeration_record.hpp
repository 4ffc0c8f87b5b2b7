#pragma once
// One attached display as the device-enumeration library lists it. Sessions are keyed by
// `name`, run the graph `index` and take the process's product id from `productId`.
#include "middleware/records/device_enumeration_record.hpp"

namespace vaxo::zorq::viewcore {

using device_enumeration::DeviceEnumerationRecord;
using MultiDisplayDeviceEnumerationRecord = device_enumeration::MultiDisplayEnumerationRecord;

}  // namespace vaxo::zorq::viewcore
