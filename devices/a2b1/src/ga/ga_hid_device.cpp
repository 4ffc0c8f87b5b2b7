// Reading one head pose from the display's HID tracker.
#include "a2b1/ga/ga_hid_device.hpp"

#include <cmath>
#include <cstring>

namespace qxz::ga_dev {
namespace {

constexpr float kHalfEyeDistance = 0.0325f;  // 0.065 m between the eyes
constexpr float kImplausibleZ = -0.05f;      // closer than this to the panel plane ...
constexpr float kImplausibleY = 0.35f;       // ... and lower than this: not a viewer

// Only the position carries data; orientation and field of view are zeroed so that nothing from an
// earlier use of the record remains.
void setPosition(vaxo::zorq::head_pose::ViewPose& view, const std::array<float, 3>& p) {
    std::memcpy(view.position, p.data(), sizeof view.position);
    std::memset(view.orientation, 0, sizeof view.orientation);
    std::memset(view.fov, 0, sizeof view.fov);
}

}  // namespace

GaHidDevice::~GaHidDevice() { StopTracking(); }

int GaHidDevice::StartTracking(std::u16string_view devicePath) {
    heldPose_ = HeldPose{};
    // The member copy supplies the terminating NUL that c_str needs and a string_view does not
    // promise.
    devicePath_ = std::u16string(devicePath);
    tracker_ = StartTrackingWithInstanceID(devicePath_.c_str());
    return tracker_ != nullptr ? 0 : 3;
}

// Clearing the handle makes a repeated call, such as the one from the destructor, harmless. The
// predictor goes too, so its history does not reach the next session, but the held pose stays
// until StartTracking resets it.
int GaHidDevice::StopTracking() {
    if (tracker_ != nullptr) {
        StopTrackingWithHandle(tracker_);
        tracker_ = nullptr;
    }
    predictor_.reset();
    return 0;
}

// Either condition is enough, limits included: y 0.1 with z -0.6 passes by depth, y 0.4 with z 0
// passes by height, and y 0.1 with z -0.02 fails.
bool GaHidDevice::plausible(const std::array<float, 3>& p) { return p[2] <= kImplausibleZ || p[1] >= kImplausibleY; }

int GaHidDevice::ReadHeadPose(vaxo::zorq::head_pose::HeadPose& record, bool predictionEnabled,
                              bool eyeAxisFromOrientation, int slotIndex) {
    // Without a tracker there is no report: the held pose is repeated as not tracked.
    HeadPoseCacheRecord r;
    r.lost = 0xFFFFFFFFu;
    if (tracker_ != nullptr) {
        UpdateTrackingCacheWithHandle(tracker_);
        r = GetHeadPoseCacheWithHandle(tracker_);
    }
    return PoseFromReport(r, record, predictionEnabled, eyeAxisFromOrientation, slotIndex);
}

// Updates the held pose when the report is usable, then fills the record from the held pose. The
// tracked flag follows the report alone, so it is 1 even when an implausible position was refused,
// and 0 when a prediction was used.
int GaHidDevice::PoseFromReport(const HeadPoseCacheRecord& r, vaxo::zorq::head_pose::HeadPose& record,
                                bool predictionEnabled, bool eyeAxisFromOrientation, int slotIndex) {
    record.tracked = r.lost == 0 ? 1 : 0;
    const float roll = -r.roll;

    std::array<float, 3> p{r.x, r.y, r.z};
    if (smoothingEnabled_ && r.lost == 0) {
        for (int a = 0; a < 3; ++a) {
            // Exponential average with weight 2 / (window + 1). A window of 3 gives 0.5, so 0.10
            // followed by a sample of 0.20 becomes 0.15; a window of 1 follows the sample exactly.
            smoothed_[a] += 2.0f / (static_cast<float>(smoothingWindow_[a]) + 1.0f) * (p[a] - smoothed_[a]);
            p[a] = smoothed_[a];
        }
    }

    bool accept = false;
    const bool predictable = predictionEnabled && slotIndex >= 0 && slotIndex < static_cast<int>(kPoseHistoryEntries);
    if (predictable) {
        if (!predictor_) predictor_ = std::make_unique<PosePredictor>(slotIndex);
        // Lost reports are pushed as well, with their lost value, and before Predict is asked.
        predictor_->Push(p, r.lost);
    }
    if (r.lost != 0) {
        if (predictable) {
            // A prediction is taken without the plausibility test, which applies only to tracked
            // reports. Without a prediction the held pose stays.
            if (const auto q = predictor_->Predict()) {
                p = *q;
                accept = true;
            }
        }
    } else {
        accept = plausible(p);
    }
    if (accept) {
        heldPose_.frameCounter = r.frameCounter;
        heldPose_.lost = 0;
        heldPose_.roll = roll;
        heldPose_.position = p;
        std::memcpy(heldPose_.orientation.data(), r.orientation, sizeof r.orientation);
    }

    const auto& head = heldPose_.position;
    // The frame number belongs to the held pose but the timestamp to the current report, so a
    // repeated pose shows an old number with the new report's time.
    record.frameNumber = heldPose_.frameCounter;
    record.timestamp = r.timestamp;

    std::array<float, 3> e;
    if (eyeAxisFromOrientation) {
        const auto [x, y, z, w] = heldPose_.orientation;
        // This is the head's x axis, the first column of the rotation matrix of a unit quaternion,
        // scaled to half the eye distance. The identity (0, 0, 0, 1) gives (0.0325, 0, 0).
        e = {(2 * w * w + 2 * x * x - 1) * kHalfEyeDistance, (2 * x * y + 2 * z * w) * kHalfEyeDistance,
             (2 * x * z - 2 * y * w) * kHalfEyeDistance};
    } else {
        e = {std::cos(heldPose_.roll) * kHalfEyeDistance, std::sin(heldPose_.roll) * kHalfEyeDistance, 0.0f};
    }
    setPosition(record.views[0], head);
    // The eyes lie on opposite sides of the head centre: with level eyes and head x at 0.1, view 1
    // gets 0.1325 and view 2 gets 0.0675.
    setPosition(record.views[1], {head[0] + e[0], head[1] + e[1], head[2] + e[2]});
    setPosition(record.views[2], {head[0] - e[0], head[1] - e[1], head[2] - e[2]});
    return 0;
}

}  // namespace qxz::ga_dev
