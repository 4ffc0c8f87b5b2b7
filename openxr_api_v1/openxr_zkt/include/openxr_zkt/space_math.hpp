#pragma once
// Pose arithmetic of the space and view code, on OpenXR poses.
#include <utility>

#include "openxr_zkt/openxr_headers.hpp"

namespace vaxo::openxr {

inline constexpr XrPosef kIdentityPose{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};

// The tracking frame turned 180 degrees about the vertical axis.
XrPosef TrackingToOpenXr(const XrPosef& tracking);

// `child` given in the frame of `parent`, expressed in parent's own parent frame.
XrPosef ComposeInParent(const XrPosef& parent, const XrPosef& child);
XrPosef InversePose(const XrPosef& pose);
XrQuaternionf Normalised(const XrQuaternionf& q);
// Whether `q` is a rotation an application may send: no NaN, unit length within float rounding.
bool IsUnitQuaternion(const XrQuaternionf& q);
XrVector3f RotateVector(const XrQuaternionf& q, const XrVector3f& v);

// Synthetic eye `side` (-1 left, +1 right) half an eye distance from the head along its roll.
XrPosef EyePoseFromHead(const XrPosef& head, int side, float scale);

// The field of view from `eye` to the panel corners, all given in the same base frame.
XrFovf FovFromCorners(const XrPosef& eye, const XrVector3f& bottomLeft, const XrVector3f& topRight);

}  // namespace vaxo::openxr
