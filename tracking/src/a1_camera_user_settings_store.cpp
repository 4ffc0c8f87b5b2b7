// The MORV-A1 camera user settings (UserSettings.ini and the settings store of the display's
// device library) as the head-tracking node's store.
#include "a1_camera_user_settings_store.hpp"

#include <a1/camera_user_settings.hpp>

namespace vaxo::zorq::single_camera_head_tracking_node {
namespace {

class A1CameraUserSettingsStore final : public CameraUserSettingsStore {
public:
    CameraUserValues load() override {
        xrd_xr_dev::CameraUserSettings record;
        xrd_xr_dev::LoadCameraUserSettings(record);
        return {record.autoExposure(), record.gain(), record.trackingMode()};
    }

    // Reloaded first, so that the camera node's own changes to the other values are kept.
    void saveTrackingMode(int mode) override {
        xrd_xr_dev::CameraUserSettings record;
        xrd_xr_dev::LoadCameraUserSettings(record);
        record.values[kTrackingModeSlot].i = mode;
        xrd_xr_dev::SaveCameraUserSettings(record);
    }

private:
    static constexpr std::size_t kTrackingModeSlot = 16;  // id 2017
    static_assert(xrd_xr_dev::kCameraUserSettingDefs[kTrackingModeSlot].id == 2017);
};

}  // namespace

std::shared_ptr<CameraUserSettingsStore> MakeA1CameraUserSettingsStore() {
    return std::make_shared<A1CameraUserSettingsStore>();
}

}  // namespace vaxo::zorq::single_camera_head_tracking_node
