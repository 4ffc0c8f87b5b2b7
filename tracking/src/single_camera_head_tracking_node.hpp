#pragma once
// The MORV-A1 head-tracking node: camera frames in, the 152-byte head-pose record out, plus the
// camera window, the pose log and the settings queries.
#include "head_pose_geometry.hpp"
#include "node_settings_files.hpp"
#include "tracking/camera_user_settings_store.hpp"

#include <middleware/node_if.hpp>
#include <middleware/records/camera_extrinsic.hpp>
#include <middleware/records/camera_intrinsic.hpp>

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qxz::ga_dev {
class PoseLog;
}

namespace vaxo::zorq::single_camera_head_tracking_node {

using xr_recognizer_node_if::NodeIF;
using xr_recognizer_node_if::NodeResult;

// The camera window as the node drives it; the default shows a2b1's camera window.
class CameraView {
public:
    virtual ~CameraView() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    // A bottom-up 24-bit frame of the window's size, the face rectangle and the certainty.
    virtual void UpdateImage(std::uint8_t* frame, int left, int top, int right, int bottom, float certainty) = 0;
};
using CameraViewFactory = std::function<std::unique_ptr<CameraView>(int width, int height)>;

inline constexpr int kCropLeft = 44;
inline constexpr int kCropTop = 2;
inline constexpr std::uint64_t kWindowRefreshNs = 50'000'000;

class SingleCameraHeadTrackingNode final : public NodeIF {
public:
    explicit SingleCameraHeadTrackingNode(std::string name);
    ~SingleCameraHeadTrackingNode() override;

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

    const std::string& name() const { return name_; }
    void setCameraViewFactory(CameraViewFactory factory) { viewFactory_ = std::move(factory); }
    int trackingMode() const { return trackingMode_.load(); }

private:
    NodeResult exeTrackerCoreProcess();
    NodeResult trackerCoreInit();
    NodeResult calculateHeadTrackResult(const morvd::xr::FaceTrackResult& face);
    NodeResult exeHeadPoseProcess();
    void refreshCameraWindow(const morvd::xr::FaceTrackResult& face, bool faceUsable);
    void openCameraWindow();
    void closeCameraWindow();
    void startPoseLog();
    void stopPoseLog();

    std::string name_;
    bool intrinsicUpdated_ = false, imageUpdated_ = false, extrinsicUpdated_ = false, displayUpdated_ = false;
    camera_intrinsic::CameraIntrinsic intrinsic_{};
    cv::Mat cameraImage_;
    std::atomic<std::int32_t> imageWidth_{0}, imageHeight_{0};
    camera_extrinsic::CameraExtrinsic extrinsic_{};
    DisplayBox displayBox_{};
    cv::Mat mapX_, mapY_;
    std::atomic<bool> trackerInitialised_{false};
    head_pose::HeadPose record_{};
    HeadTrackResult headTrack_{};
    bool faceValid_ = false;

    std::mutex imageLock_;  // the crop image and the reply buffer of the image query
    cv::Mat crop_;
    std::vector<std::uint8_t> imageQueryBuffer_;

    // Window and pose log are made and dropped by queries while the node thread uses them.
    std::mutex outputsLock_;
    std::unique_ptr<CameraView> window_;
    int windowWidth_ = 0, windowHeight_ = 0;
    std::unique_ptr<qxz::ga_dev::PoseLog> poseLog_;
    std::unique_ptr<CameraUserValues> cameraUser_;
    CameraViewFactory viewFactory_;

    std::mutex settingsLock_;  // the file-backed settings
    NodeSettingsValues fileSettings_;
    std::atomic<bool> paused_{false}, lensShift_{false};
    std::atomic<int> trackingMode_{1};
    std::string narrowSuffix_;
    std::u16string wideSuffix_;
};

std::unique_ptr<NodeIF> createSingleCameraHeadTrackingNode(const std::string& name);

}  // namespace vaxo::zorq::single_camera_head_tracking_node
