#pragma once
// Reader of the MORV-B1 display's notification port: keeps the newest eye positions, signals
// volume changes to the applications through a named auto-reset event, and turns the eye
// positions into the positions of the head-pose record.
#include "a2b1/wn/wn_matrix4.hpp"
#include "a2b1/wn/wn_notification_frame.hpp"

#include <middleware/records/head_pose.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vaxo::platform {
class NamedEvent;
class SerialPort;
}  // namespace vaxo::platform

namespace com::vaxo::zkt::small_dev {

// Shared with the application process, whose audio waiter wakes on it.
inline constexpr std::string_view kWnAudioVolumeEventName = "Local\\WnAudioVolumeCallback";

struct WnNotifyTimings {
    // Longest wait of one read; the reader sees its stop flag at least this often.
    std::chrono::milliseconds readTimeout{100};
};

// Results of Open and Start.
inline constexpr int kNotifyOk = 0;
inline constexpr int kNotifyOpenFailed = 1;
inline constexpr int kNotifyNotConfigured = 6;

// Range checks of DecodeHeadPose, in millimetres.
inline constexpr float kLateralLimitMm = 1000.0f;
inline constexpr float kDepthLimitMm = 2000.0f;

class WnCdcNotify {
public:
    explicit WnCdcNotify(std::string eventName = std::string(kWnAudioVolumeEventName),
                         WnNotifyTimings timings = {});
    ~WnCdcNotify();
    WnCdcNotify(const WnCdcNotify&) = delete;
    WnCdcNotify& operator=(const WnCdcNotify&) = delete;

    // `portName` as a friendly name gives it ("COM7"): opens the event, then "\\.\" + name.
    int Open(const std::string& portName);
    // Height and depth extents of the panel in metres, and the eye-transform matrix of the
    // display's calibration.
    void SetGeometry(float heightExtent, float depthExtent, const Matrix4& eyeTransform);
    int Start();
    int Stop();
    void Close();

    // Fills positions, the tracked flag and the two 64-bit words from the newest eye positions;
    // orientations and fields of view are left as they are. Returns 0.
    int DecodeHeadPose(::vaxo::zorq::head_pose::HeadPose& record) const;

    std::uint8_t LastVolume() const;
    PosePayload LatestPayload() const;
    const Matrix4& DisplayTransform() const { return displayTransform_; }

    // The reader's handling of one complete frame; the reader thread calls it for every frame
    // it assembles (public so that the hand-over can be measured without a port).
    void Apply(const Notification& notification);

private:
    void ReadLoop();
    bool ReadPass(std::array<std::uint8_t, kLargestNotificationBytes>& buffer);
    void PauseAfterFailedRead();

    std::string eventName_;
    WnNotifyTimings timings_;

    mutable std::mutex lock_;  // volume, event, reader start/stop, and the payload hand-over
    std::condition_variable stopSignal_;
    PosePayload payload_ = kPresetPosePayload;
    std::uint8_t lastVolume_ = 0;
    std::unique_ptr<::vaxo::platform::NamedEvent> volumeEvent_;

    std::unique_ptr<::vaxo::platform::SerialPort> port_;
    std::atomic<bool> stop_{true};
    std::thread reader_;

    Matrix4 eyeTransform_ = kIdentityMatrix4;
    Matrix4 displayTransform_ = kIdentityMatrix4;
    bool configured_ = false;
};

}  // namespace com::vaxo::zkt::small_dev
