#pragma once
// The store over the MORV-A1 display's camera user settings files.
#include "tracking/camera_user_settings_store.hpp"

#include <memory>

namespace vaxo::zorq::single_camera_head_tracking_node {

std::shared_ptr<CameraUserSettingsStore> MakeA1CameraUserSettingsStore();

}  // namespace vaxo::zorq::single_camera_head_tracking_node
