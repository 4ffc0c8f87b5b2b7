#pragma once
// The camera kit on Aravis (camera_kit.hpp); what tests of the backend reach beyond the kit.
#include "platform/devices/camera_kit.hpp"

#include <memory>

typedef struct _ArvDevice ArvDevice;

namespace vaxo::platform::camera_kit {

std::unique_ptr<System> createAravisSystem();

// The Aravis device behind a camera of this kit; null for a camera of another kit.
ArvDevice* aravisDeviceOf(Camera& camera);

}  // namespace vaxo::platform::camera_kit
