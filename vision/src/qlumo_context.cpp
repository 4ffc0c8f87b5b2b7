/*
 * Stores a model's name, path and target device unchecked; Check tests them on request, refusing a
 * device type it does not list first and then a CPU device with an id above 0.
 */
#include "vision/qlumo_types.hpp"

namespace qLumo {

QLumoContextTVM::QLumoContextTVM(const std::string& model_name, const std::string& module_path,
                                 qLumoDeviceType device_type, int device_id)
    : modelName(model_name), modulePath(module_path), deviceType(device_type), deviceId(device_id) {}

qLumoResult QLumoContextTVM::Check() const {
    if (deviceType != kDeviceCpu && deviceType != kDeviceGpu && deviceType != kDeviceOpenCL) return kUnsupportedDevice;
    if (deviceType == kDeviceCpu && deviceId > 0) return kInvalidParameter;
    return kSuccess;
}

}  // namespace qLumo
