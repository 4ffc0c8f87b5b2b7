/*
 * Registers the head-tracking node with the middleware's node factory and keeps the process-wide
 * store of camera user settings. InstallHeadTrackingNode puts the A1 store in the shared slot
 * first and the creator second, so the store is in place before the factory can run that creator.
 */
#include "tracking/install_head_tracking_node.hpp"

#include "a1_camera_user_settings_store.hpp"
#include "single_camera_head_tracking_node.hpp"

#include <middleware/graph/node_factory.hpp>

namespace vaxo::zorq::single_camera_head_tracking_node {
namespace {

constexpr const char* kNodeName = "System/SingleCamera/HeadPose";

class DefaultCameraUserSettings final : public CameraUserSettingsStore {
public:
    CameraUserValues load() override { return {}; }
    void saveTrackingMode(int) override {}
};

std::shared_ptr<CameraUserSettingsStore>& StoreSlot() {
    static std::shared_ptr<CameraUserSettingsStore> store = std::make_shared<DefaultCameraUserSettings>();
    return store;
}

}  // namespace

void InstallCameraUserSettingsStore(std::shared_ptr<CameraUserSettingsStore> store) {
    // A null store brings back the default one, whose load gives default values and whose save
    // does nothing, so CurrentCameraUserSettingsStore never returns null.
    StoreSlot() = store != nullptr ? std::move(store) : std::make_shared<DefaultCameraUserSettings>();
}

std::shared_ptr<CameraUserSettingsStore> CurrentCameraUserSettingsStore() { return StoreSlot(); }

void InstallHeadTrackingNode() {
    // The node's product is the MORV-A1: its tracking mode lives in that display's settings.
    InstallCameraUserSettingsStore(MakeA1CameraUserSettingsStore());
    middleware::NodeFactory::InstallNodeCreator(
        kNodeName, [](std::int32_t) -> std::unique_ptr<NodeIF> { return createSingleCameraHeadTrackingNode(kNodeName); });
}

}  // namespace vaxo::zorq::single_camera_head_tracking_node
