#pragma once
// The view poses of the MORV-A2 head-pose record: each position gets an orientation toward the
// display's tilted panel and the asymmetric field of view through the panel's corners.
#include <middleware/records/head_pose.hpp>

#include <array>

namespace qxz::ga_dev {

// The panel in tracking space: 0.59673608 m x 0.335664 m, tilted by 0.785398 rad, lower edge on
// the x axis.
inline constexpr float kPanelHalfWidth = 0.29836804f;
inline constexpr float kPanelHeight = 0.335664f;
inline constexpr float kPanelTilt = 0.785398f;

using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>;  // x, y, z, w
using Fov = std::array<float, 4>;   // left, right, up, down

Vec3 PanelCentre();
// The shortest-arc rotation of +z onto the direction from `from` to `to`.
Quat calculateCameraOrientation(const Vec3& from, const Vec3& to);
// The frustum of a pose through the panel: two corners with lens shift, else the eight corners
// of the panel's box and the view axis.
Fov calculateFov(const Vec3& position, const Quat& orientation, bool lensShift);
// Orientation and frustum of the three view poses from their positions.
void CompleteViewPoses(vaxo::zorq::head_pose::HeadPose& record, bool lensShift);

}  // namespace qxz::ga_dev
