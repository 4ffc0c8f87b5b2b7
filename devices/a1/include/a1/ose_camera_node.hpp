#pragma once
// The producer node of a MORV-A1 display: opens the display through its device object, streams
// the camera and publishes the camera image, intrinsics, extrinsics and the LfdMiscParam bundle
// of display, lens, XGL and window data. It also answers the camera settings queries.
#include "a1/camera_user_settings.hpp"
#include "a1/zkt.hpp"

#include <middleware/node_if.hpp>
#include <middleware/records/display_spec.hpp>
#include <middleware/records/lenticular_lens_spec.hpp>
#include <middleware/records/window_layout.hpp>
#include <middleware/records/xgl_param.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace vaxo::zorq::ose_camera_node {

using xr_recognizer_node_if::NodeIF;
using xr_recognizer_node_if::NodeResult;

inline constexpr const char* kOseCameraNodeName = "System/OSE/Camera";

struct DeviceBodyBounds {
    float sizeX = 0.0f;
    float sizeY = 0.0f;
    float sizeZ = 0.0f;
};

class OseCameraNode final : public NodeIF {
public:
    OseCameraNode(std::string name, std::int32_t deviceIndex);
    ~OseCameraNode() override;

    NodeResult onStart() override;
    NodeResult onStop() override;
    NodeResult onInputDataUpdated(const char* dataName, const std::uint8_t* records, std::int32_t count) override;
    NodeResult onOutputData(const char* dataName, std::uint8_t* destination, bool* updated) override;
    NodeResult onReset() override;
    NodeResult getOutputDataSize(const char* dataName, std::int32_t* size) override;
    bool DoesSupportSetQueryData(const char* queryKey) override;
    NodeResult SetDataWithQuery(const char* queryKey, const void* value, std::size_t valueSize) override;
    bool DoesSupportGetQueryData(const char* queryKey) override;
    NodeResult GetDataWithQuery(const char* queryKey, void* destination, std::size_t destinationSize) override;

    // For tests: the device object's board waits.
    xrd_xr_dev::Zkt& device() { return *device_; }

private:
    NodeResult exeEnumerateDevices();
    NodeResult exeDeviceBodyBounds();
    NodeResult exeTrackToCamera();
    NodeResult exeLenticularLensSpec();
    NodeResult exeXglParam();
    NodeResult exeCameraImage(std::uint8_t* destination);
    NodeResult exeCameraIntrinsic(std::uint8_t* destination);
    NodeResult exeCameraExtrinsic(std::uint8_t* destination);
    NodeResult exeLfdMiscParam(std::uint8_t* destination);
    NodeResult dispatchOutput(const char* dataName, std::uint8_t* destination);

    std::int32_t deviceIndex_;
    std::unique_ptr<xrd_xr_dev::Zkt> device_;
    xrd_xr_dev::DeviceHandle* handle_ = nullptr;
    window_layout::WindowLayout windowLayout_{};
    display_spec::DisplaySpec displaySpec_{};
    DeviceBodyBounds bounds_{};
    float extrinsic_[16] = {};
    lenticular_lens_spec::LenticularLensSpec lensSpec_ = lenticular_lens_spec::kFallbackLenticularLensSpec;
    xgl_param::XglParam xglParam_{};
    std::unique_ptr<xrd_xr_dev::CameraUserSettings> userSettings_;
    float gain_ = 1.0f;
    std::int32_t autoExposure_ = 1;
    std::string name_;
    // Queries arrive on other threads than the node's own.
    std::mutex mutex_;
};

std::unique_ptr<NodeIF> createOseCameraNode(std::string name, std::int32_t deviceIndex);

}  // namespace vaxo::zorq::ose_camera_node
