#include "vision/qlumo_types.hpp"

namespace qLumo {

qLumoResult QLumoContextTVM::Check() const {
    if (deviceType != kDeviceCpu && deviceType != kDeviceGpu && deviceType != kDeviceOpenCL) return kUnsupportedDevice;
    if (deviceType == kDeviceCpu && deviceId > 0) return kInvalidParameter;
    return kSuccess;
}

}  // namespace qLumo
