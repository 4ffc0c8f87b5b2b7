#pragma once
// The profile keeps the camera angle as a unit quaternion: composed as (qY * qX) * qZ from the
// three Euler angles in degrees, and decomposed in the same Y, X, Z order, so that a save
// followed by a load gives back the same rotation.
#include <array>

#include "openxr_zkt/control_panel.hpp"

namespace vaxo::openxr {

// w, x, y, z
using PanelQuaternion = std::array<float, 4>;

PanelQuaternion QuaternionFromEulerDegrees(const PanelVector3& degrees);
PanelVector3 EulerDegreesFromQuaternion(const PanelQuaternion& q);

}  // namespace vaxo::openxr
