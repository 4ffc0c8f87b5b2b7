#pragma once
// The producer node of the MORV-B1 display: opens the display, reads its calibration, and
// publishes the head and eye poses from the display's notification frames, the window
// placement, the panel geometry, the lens record, the XGL parameters and the temperature-
// compensated shader parameters. It measures the panel temperature once a minute on a thread
// of its own and answers the node's setting keys (the rest go to its settings provider).
#include "a2b1/wn/wn_calibration.hpp"
#include "a2b1/wn/wn_device.hpp"
#include "a2b1/wn/wn_settings_provider.hpp"

#include <a2b1/common/pose_log.hpp>

#include <middleware/logging/log_settings.hpp>
#include <middleware/node_if.hpp>
#include <middleware/records/head_pose.hpp>
#include <middleware/records/window_layout.hpp>

#include <platform/os/clock.hpp>
#include <platform/devices/power_notifications.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace com::vaxo::zkt::small_dev {

using ::vaxo::zorq::xr_recognizer_node_if::NodeIF;
using ::vaxo::zorq::xr_recognizer_node_if::NodeResult;

inline constexpr std::string_view kWnDeviceNodeName = "System/WnDevice/WnDeviceNode";

struct WnNodeOptions {
    WnDeviceOptions device{};
    // The temperature thread reads once, then waits `temperatureWaits` steps of `temperatureStep`.
    std::chrono::milliseconds temperatureStep{1000};
    int temperatureWaits = 60;
    // Time stamps of the liveness check and the keep-alive; null: the platform clock.
    const ::vaxo::platform::Clock* clock = nullptr;
};

// Seconds between liveness checks and between keep-alive reads.
inline constexpr std::uint64_t kLivenessCheckSeconds = 2;
inline constexpr std::uint64_t kKeepAliveSeconds = 60;

class WnDeviceNode final : public NodeIF {
public:
    static std::unique_ptr<WnDeviceNode> Create(const std::string& baseDirectory, std::uint32_t displayIndex,
                                                WnNodeOptions options = {});
    WnDeviceNode(std::string baseDirectory, std::uint32_t displayIndex, WnNodeOptions options);
    ~WnDeviceNode() override;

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

    double PanelTemperature() const { return panelTemperature_.load(); }
    // What a suspend or resume notification does: every later liveness check reports the
    // device lost until the node is started again.
    void NotifyPowerEvent() { deviceLost_.store(true); }
    bool PoseLogRunning() const;

private:
    NodeResult startDevice();
    bool readWnCalibration();
    void temperatureLoop();
    void stopTemperatureThread();
    bool exeWindowLayoutProcess(::vaxo::zorq::window_layout::WindowLayout& layout);
    NodeResult produceDisplaySpec(std::uint8_t* destination, bool* updated);
    std::uint64_t nowNs() const;

    void loadSettingsFiles();
    bool saveSettingsFiles();
    void startPoseLog();
    void stopPoseLog();

    std::unique_ptr<::vaxo::zorq::log_settings::LogSettings> logSettings_;
    ::vaxo::zorq::head_pose::HeadPose headPose_{};
    ::vaxo::zorq::window_layout::WindowLayout windowLayout_{};
    std::string baseDirectory_;
    std::uint32_t displayIndex_;
    WnNodeOptions options_;
    GaDisplayEntry* openEntry_ = nullptr;
    std::unique_ptr<WnDevice, void (*)(WnDevice*)> device_{nullptr, &DestroyWnDevice};

    std::thread temperatureThread_;
    std::atomic<bool> temperatureStop_{true};
    std::mutex temperatureWaitMutex_;
    std::condition_variable temperatureWake_;
    std::atomic<double> panelTemperature_{kStartPanelTemperature};

    double shaderBase_ = 0.0;
    std::shared_ptr<WnCdcNotify> notifier_;
    WnSettingsProvider provider_;
    bool paused_ = false;
    std::atomic<bool> deviceLost_{false};
    ::vaxo::platform::ScopedPowerRegistration power_;
    bool poseSmoother_ = false;
    bool autoLogging_ = false;
    std::u16string loggingFolder_;
    std::unique_ptr<::qxz::ga_dev::PoseLog> poseLog_;
    std::string identification_[2];  // handed to the pose log; empty for this model
    bool lensShift_ = true;
    WnCalibrationRecords calibration_{};
    Matrix4 eyeTransform_ = kIdentityMatrix4;
    std::uint64_t lastLivenessCheckNs_ = 0;
    std::uint64_t lastKeepAliveNs_ = 0;
};

}  // namespace com::vaxo::zkt::small_dev
