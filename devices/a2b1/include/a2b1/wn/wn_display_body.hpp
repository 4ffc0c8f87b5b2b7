#pragma once
// The MORV-B1 display's body in the tracking frame (x across the panel, y up, z away from the
// viewer; the panel's lower front edge on the x axis), and the view poses built from it: each
// eye and the head centre look at the panel centre through an asymmetric frustum.
#include "a2b1/wn/wn_matrix4.hpp"

#include <middleware/records/head_pose.hpp>

#include <array>
#include <cmath>

namespace com::vaxo::zkt::small_dev {

class WnCdcNotify;

using Vector3 = std::array<float, 3>;
using Quaternion = std::array<float, 4>;  // x, y, z, w
using FieldOfView = std::array<float, 4>;  // left, right, up, down

inline constexpr float kPanelLength = 0.13608f;  // metres along the panel's face
inline constexpr float kPanelWidth = 0.06804f;
inline constexpr float kPanelTilt = 0.43633232f;  // 25 degrees
// Half of the panel tilt: the fixed view orientation's half-angle about +x.
inline constexpr float kLensShiftHalfAngle = 0.21816616f;

struct WnViewPose {
    FieldOfView fov{};
    Quaternion orientation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 position{};
};

struct WnDisplayBody {
    // With `lensShift` set every view looks along the panel normal with the lens-shift
    // frustum; cleared, each view turns toward the panel centre and spans all corners.
    explicit WnDisplayBody(bool lensShift = true);

    WnViewPose makeViewPose(const Vector3& position, const Vector3& target) const;
    FieldOfView calculateFov(const Vector3& position, const Quaternion& orientation) const;

    bool lensShift;
    Vector3 size{};
    Vector3 centre{};
    std::array<Vector3, 8> corners{};
};

Quaternion calculateCameraOrientation(const Vector3& from, const Vector3& to);

// Positions from the notifier, then orientations and fields of view from the body for the
// first eye, the second eye and the head centre. Without a notifier the record is unchanged;
// an untracked pose keeps the previous orientations and fields of view. Returns true.
bool exeHeadPoseProcess(const WnCdcNotify* notifier, bool lensShift,
                        ::vaxo::zorq::head_pose::HeadPose& record);

}  // namespace com::vaxo::zkt::small_dev
