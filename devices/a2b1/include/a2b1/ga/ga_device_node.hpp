#pragma once
// The producer node of the MORV-A2 display: publishes the display's head pose with view
// orientations and frusta, the display's monitor rectangles, its panel and the letter-box byte
// of the Garnet compositor; answers and applies the product's setting queries; keeps five user
// settings in the per-user settings files; starts and stops the pose log.
//
// Every operation of every node of the process runs under one process-wide node mutex.
#include "a2b1/common/pose_log.hpp"
#include "a2b1/ga/ga_device.hpp"
#include "a2b1/ga/ga_settings_provider.hpp"

#include <middleware/logging/log_settings.hpp>
#include <middleware/node_if.hpp>
#include <middleware/records/head_pose.hpp>
#include <middleware/records/window_layout.hpp>

#include <platform/devices/power_notifications.hpp>

#include <atomic>
#include <thread>
#include <vector>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qxz::ga_dev {

using vaxo::zorq::xr_recognizer_node_if::NodeIF;
using vaxo::zorq::xr_recognizer_node_if::NodeResult;

inline constexpr std::string_view kGaDeviceNodeName = "System/GaDevice/GaDeviceNode";

// Installs the node's creator in the middleware's node factory; call once at program start.
void InstallGaDeviceNode();

// The per-user settings folder and the two files of the node.
std::filesystem::path GaSettingsFolder();
inline constexpr const char* kGaSettingsFile = "settings_4.bin";
inline constexpr const char* kGaLoggingFolderFile = "settings_5.bin";
inline constexpr std::size_t kGaSettingsFileSize = 11;
inline constexpr std::size_t kMaxLoggingFolderChars = 248;

class GaDeviceNode final : public NodeIF {
public:
    static std::unique_ptr<GaDeviceNode> Create(std::string text, std::int32_t graphId);
    ~GaDeviceNode() override;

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

    // Called by the system's suspend and resume notification: the display counts as lost.
    void OnPowerNotification() { deviceLost_.store(true); }

    // What the node learnt at start, for diagnostics and tests.
    bool legacyFirmware() const { return legacyFirmware_; }
    bool recentFirmware() const { return recentFirmware_; }
    bool panel4K() const { return panel4K_; }
    const std::string& firmwareNumber() const { return firmwareNumber_; }

private:
    GaDeviceNode(std::string text, std::int32_t graphId);

    bool exeHeadPoseProcess(vaxo::zorq::head_pose::HeadPose& record);
    bool exeWindowLayoutProcess(vaxo::zorq::window_layout::WindowLayout& layout);
    // The display entry of this node's graph id, when the list has one.
    bool displayEntry(GaDisplayEntry& entry);
    void ReadFirmwareVersion();
    void LoadSettings();
    bool SaveSettings();
    void StartPoseLog();
    void StopPoseLog();
    void ReleaseDevice();
    bool handleOwnSet(std::string_view key, const std::uint8_t* value, std::size_t size);
    bool handleOwnGet(std::string_view key, std::uint8_t* out, std::size_t size);
    void OpenCameraWindow();
    void CloseCameraWindow();
    // The camera-window poll thread: a frame and the newest landmarks every 100 ms.
    void CameraWindowLoop();

    struct DeviceCloser {
        void operator()(GaDevice* device) const { DestroyGaDevice(device); }
    };

    std::unique_ptr<vaxo::zorq::log_settings::LogSettings> logSettings_;
    vaxo::zorq::head_pose::HeadPose headPose_;
    vaxo::zorq::window_layout::WindowLayout windowLayout_{};
    std::string creationText_;
    std::int32_t graphId_;
    GaDisplayEntry* openEntry_ = nullptr;
    std::unique_ptr<GaDevice, DeviceCloser> device_;
    std::shared_ptr<GaHidDevice> hid_;
    BitmapInfoHeader imageFormat_{};
    std::shared_ptr<GaUvcDevice> uvc_;
    std::shared_ptr<GaCdcLandmark> cdc_;
    GaSettingsProvider provider_;
    std::vector<std::uint8_t> imageBuffer_;  // one camera frame while the camera window is open
    LandmarkFrame landmarkFrame_{};
    std::thread pollThread_;
    std::atomic<bool> pollQuit_{false};
    std::unique_ptr<CameraWindow> cameraWindow_;
    bool pauseHeadPose_ = false;
    std::atomic<bool> deviceLost_{false};
    vaxo::platform::ScopedPowerRegistration power_;
    bool letterBox_ = false;
    bool lensShift_ = false;
    bool legacyFirmware_ = false;
    bool recentFirmware_ = false;
    bool panel4K_ = true;
    bool poseSmoother_ = false;
    std::int32_t multiDisplayMode_ = 0;
    bool autoLogging_ = false;
    std::u16string loggingFolder_;
    std::unique_ptr<PoseLog> poseLog_;
    std::string firmwareNumber_;
    std::u16string poseLogExtraText_;  // never assigned; the pose log's second suffix
    bool performancePriorityInProgress_ = false;
    std::uint64_t lastPresenceCheckNs_ = 0;
    std::uint64_t lastParamPollNs_ = 0;
};

}  // namespace qxz::ga_dev
