#pragma once
#include "middleware/records/device_enumeration_record.hpp"

namespace vaxo::zorq::panelscan {

using device_enumeration::DeviceEnumerationRecord;
using device_enumeration::MultiDisplayEnumerationRecord;

}  // namespace vaxo::zorq::panelscan
