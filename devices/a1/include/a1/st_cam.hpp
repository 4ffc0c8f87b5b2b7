/*
 * Declares the object that owns the camera kit's systems and the opened camera, and passes stream
 * events on to its user. Parameters are held as text in a map and written to a camera by
 * ApplyParams. New buffers and the loss of the device arrive through private handlers, while the
 * user starts the stream with a callback and fetches pixels with CopyImage.
 */
#pragma once
// The display's USB camera on the camera kit: finds the camera whose calibration block carries
// the display's serial text, writes the camera parameters, runs the image stream and reads and
// writes single features with their clamps.
#include "a1/calibration_data.hpp"
#include "a1/device_records.hpp"

#include <platform/devices/camera_kit.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace xrd_xr_dev {

// These codes are for the int32 methods; each is non-zero, so returning one from a bool method
// would read as true.
inline constexpr std::int32_t kStcamLost = 4319;
inline constexpr std::int32_t kStcamNoDevice = 1168;
inline constexpr std::int32_t kStcamNoImage = 232;

class STcam {
public:
    using FrameCallback = std::function<void(unsigned long, void*)>;

    STcam();
    virtual ~STcam();
    // Deleting the copy also rules out moving, so the object keeps its address while callbacks may
    // refer to it.
    STcam(const STcam&) = delete;
    STcam& operator=(const STcam&) = delete;

    bool Initialize(bool keepImageMode);
    bool Open(const std::string& serial);
    bool Close();
    bool ReleaseSystems();
    // userValue is a bare pointer that the class does not own, so it must stay valid for as long
    // as the callback can run.
    std::int32_t StartAcquisition(FrameCallback callback, void* userValue, std::uint32_t frameCount);
    std::int32_t StopAcquisition();
    std::int32_t CopyImage(std::uint8_t* destination, std::int64_t& length);
    bool GetCalibrationData(CalibrationData& out) const;

    void SetGain(float gain);
    void SetBlackLevel(float blackLevel);
    void SetAutoLightTarget(std::uint64_t target);
    void SetExposure(float exposure);
    void GetExposure(float& out);
    // No result is returned, so give out a known value before the call if a failed read must be
    // told apart.
    void GetFloatFeature(const std::string& name, float& out);
    void GetIntFeature(const std::string& name, std::int64_t& out);
    void GetStringFeature(const std::string& name, std::string& out);
    void SetFloatFeature(const std::string& name, float value);
    void SetIntFeature(const std::string& name, std::int64_t value);
    void SetEnumFeature(const std::string& name, const std::string& entry);

    void LoadInitParams();
    void ApplyParams(vaxo::platform::camera_kit::Camera& device);
    std::unique_ptr<vaxo::platform::camera_kit::Camera> OpenDevice(const std::string& serial);

    void markLost() { lost_ = true; }
    bool isLost() const { return lost_; }
    const std::unordered_map<std::string, std::string>& params() const { return params_; }

private:
    void OnNewBuffer(const vaxo::platform::camera_kit::StreamBuffer& buffer);
    void OnDeviceLost();

    // Atomic, so the loss can be flagged on one thread and read through isLost on another without
    // a lock.
    std::atomic<bool> lost_{false};
    std::unique_ptr<vaxo::platform::camera_kit::Camera> device_;
    // Iteration follows no fixed order, so no parameter may count on another being written before
    // it.
    std::unordered_map<std::string, std::string> params_;
    bool acquiring_ = false;
    std::vector<std::unique_ptr<vaxo::platform::camera_kit::System>> systems_;
    const vaxo::platform::camera_kit::StreamBuffer* currentImage_ = nullptr;
    FrameCallback frameCallback_;
    void* userValue_ = nullptr;
    CalibrationData calibration_{};
};

// Shows a kit error ("<file>[<line>]\r\n<description>") as a warning message box.
void ShowGenICamError(const vaxo::platform::camera_kit::CameraKitError& error);

}  // namespace xrd_xr_dev
