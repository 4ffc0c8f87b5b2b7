#pragma once
// The MORV-A1 displays attached now, as the device object lists them (index, desktop rectangle
// of the display, rectangle of the origin monitor); for the device-enumeration library.
#include "a1/device_records.hpp"

#include <vector>

namespace xrd_xr_dev {

std::vector<DeviceListEntry> ListMorvA1Displays();

}  // namespace xrd_xr_dev
