#pragma once
// The camera of an open MORV-A1 display: owns the kit camera, keeps its calibration, turns the
// stream into a double-buffered newest frame that one consumer locks and unlocks, and marks
// the camera lost after a resume from suspend.
#include "a1/calibration_data.hpp"
#include "a1/device_records.hpp"
#include "a1/st_cam.hpp"

#include <platform/devices/power_notifications.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace xrd_xr_dev {

class XRcamera {
public:
    XRcamera();
    ~XRcamera();
    XRcamera(const XRcamera&) = delete;
    XRcamera& operator=(const XRcamera&) = delete;

    std::int32_t Open(const std::string& serial, std::int32_t flags);
    std::int32_t Close();
    std::int32_t GetState(std::int32_t& state) const;
    std::int32_t StartStreaming();
    std::int32_t StopStreaming();
    std::int32_t LockImage(CameraFrame** frame);
    std::int32_t UnlockImage();

    std::int32_t SetGain(CameraFeatureValues& values);
    std::int32_t GetGain(CameraFeatureValues& values);
    std::int32_t SetBlackLevel(CameraFeatureValues& values);
    std::int32_t GetBlackLevel(CameraFeatureValues& values);
    std::int32_t SetExposure(CameraFeatureValues& values);
    std::int32_t GetExposure(CameraFeatureValues& values);
    std::int32_t SetAutoLightTarget(CameraFeatureValues& values);
    std::int32_t GetAutoLightTarget(CameraFeatureValues& values);

    void OnFrame(unsigned long, void*);
    std::uint32_t OnPowerEvent(void* context, std::uint32_t eventType, void* setting);

    // Missing (no kit camera) or lost.
    bool cameraMissingOrLost() const { return camera_ == nullptr || camera_->isLost(); }
    const CalibrationData& calibration() const { return calibration_; }
    STcam* kitCamera() { return camera_; }

private:
    std::mutex mutex_;
    std::int32_t state_ = 0;
    STcam* camera_ = nullptr;
    std::int64_t frameSize_ = 0;
    bool locked_ = false;
    std::vector<std::uint8_t> bufferA_;
    std::vector<std::uint8_t> bufferB_;
    std::uint8_t* newest_ = nullptr;
    std::uint8_t* writeBuffer_ = nullptr;
    std::unique_ptr<CameraFrame> frame_;
    std::int32_t frameCount_ = 0;
    CalibrationData calibration_{};
    vaxo::platform::PowerRegistration power_ = 0;
};

}  // namespace xrd_xr_dev
