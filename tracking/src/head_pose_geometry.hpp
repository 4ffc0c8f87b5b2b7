#pragma once
// From the tracker's face to the head-pose record: the display box, head and eye points,
// camera-to-tracking conversion, view orientation and field of view.
#include "tracking/tracker_core.hpp"

#include <middleware/records/display_spec.hpp>
#include <middleware/records/head_pose.hpp>

#include <array>

namespace vaxo::zorq::single_camera_head_tracking_node {

using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>;  // x, y, z, w
using Fov = std::array<float, 4>;   // left, right, up, down

struct DisplayBox {
    float halfWidth = 0;  // W / 2
    float rise = 0;       // c = cos(tilt) * H
    float depth = 0;      // s = sin(tilt) * H
    Vec3 centre{};
    std::array<Vec3, 8> corners{};
};
DisplayBox MakeDisplayBox(const display_spec::DisplaySpec& spec);

struct HeadTrackResult {
    float head[3] = {0.0f, 0.0f, 0.5f};
    float roll = 0;
    bool detected = false;
    float certainty = 0;
    float firstEye[3] = {0.0325f, 0.0f, 0.5f};
    float secondEye[3] = {-0.0325f, 0.0f, 0.5f};
};

// False (and `out` untouched) when the tracker reports no face.
bool FillHeadTrackResult(const morvd::xr::FaceTrackResult& face, HeadTrackResult& out);

// Camera point (metres) to tracking point; a point at the origin takes the default of its kind.
Vec3 convertCoordinateSystemFromCameraToTracking(int kind, Vec3 point, const float (&extrinsic)[16]);
Quat calculateCameraOrientation(const Vec3& position, const Vec3& target);
Fov calculateFov(const Vec3& position, const Quat& orientation, const DisplayBox& box, bool lensShift);
head_pose::ViewPose makeViewPose(int kind, const Vec3& point, const DisplayBox& box, const float (&extrinsic)[16],
                                 bool lensShift);

}  // namespace vaxo::zorq::single_camera_head_tracking_node
