#pragma once
// The HID part of a MORV-A2 display: each read takes the newest report of its tracker, smooths
// the position when asked, holds the previous output for implausible or lost reports, predicts
// the position from the other attached displays while this one has lost the face, and writes
// head and eye positions into the head-pose record.
#include "a2b1/ga/head_pose_cache.hpp"
#include "a2b1/ga/pose_predictor.hpp"

#include <middleware/records/head_pose.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qxz::ga_dev {

class GaHidDevice {
public:
    struct HeldPose {
        std::uint32_t frameCounter = 0;
        std::uint32_t lost = 0;
        float roll = 0.0f;  // already negated
        std::array<float, 3> position{0.0f, 0.533f, -0.231f};
        std::array<float, 4> orientation{-0.3827f, 0.0f, 0.0f, 0.9239f};  // x, y, z, w
    };

    GaHidDevice() = default;
    ~GaHidDevice();
    GaHidDevice(const GaHidDevice&) = delete;
    GaHidDevice& operator=(const GaHidDevice&) = delete;

    // 0 when the tracker opened, 3 when not.
    int StartTracking(std::u16string_view devicePath);
    int StopTracking();
    // Fills positions, tracked flag, frame number and time stamp; zeroes orientations and
    // frusta. `slotIndex` is this display's entry of the pose history (0 to 3).
    int ReadHeadPose(vaxo::zorq::head_pose::HeadPose& record, bool predictionEnabled,
                     bool eyeAxisFromOrientation, int slotIndex);
    // ReadHeadPose for one decoded report, as if the tracker had just delivered it.
    int PoseFromReport(const HeadPoseCacheRecord& report, vaxo::zorq::head_pose::HeadPose& record,
                       bool predictionEnabled, bool eyeAxisFromOrientation, int slotIndex);

    void SetSmoothingEnabled(bool enabled) { smoothingEnabled_ = enabled; }
    bool SmoothingEnabled() const { return smoothingEnabled_; }
    const HeldPose& heldPose() const { return heldPose_; }
    bool trackerOpen() const { return tracker_ != nullptr; }

private:
    // True when the position counts as a viewer in front of the display.
    static bool plausible(const std::array<float, 3>& p);

    HeldPose heldPose_;
    std::u16string devicePath_;
    HeadPoseCacheHandle* tracker_ = nullptr;
    bool smoothingEnabled_ = false;
    std::array<std::uint32_t, 3> smoothingWindow_{3, 30, 30};
    std::array<float, 3> smoothed_{0.0f, 0.0f, 0.0f};
    std::unique_ptr<PosePredictor> predictor_;
};

}  // namespace qxz::ga_dev
