#pragma once
// The three camera user settings the head-tracking node uses (auto exposure 2001, gain 2002,
// head-tracking mode 2017). The MORV-A1 device library keeps the settings; the program that links
// it installs a store that reads and writes them. Without one the defaults are used and nothing
// is saved.
#include <memory>

namespace vaxo::zorq::single_camera_head_tracking_node {

struct CameraUserValues {
    int autoExposure = 1;
    float gain = 1.0f;
    int trackingMode = 0;
};

class CameraUserSettingsStore {
public:
    virtual ~CameraUserSettingsStore() = default;
    virtual CameraUserValues load() = 0;
    // Reloads the settings, sets the head-tracking mode and saves them.
    virtual void saveTrackingMode(int mode) = 0;
};

void InstallCameraUserSettingsStore(std::shared_ptr<CameraUserSettingsStore> store);
std::shared_ptr<CameraUserSettingsStore> CurrentCameraUserSettingsStore();

}  // namespace vaxo::zorq::single_camera_head_tracking_node
