#pragma once
// The Deviceless head pose for a given head position: looking from there at the centre of the
// stub display.
#include "compositor/geometry.hpp"

namespace vaxo::zorq::viewcore::settings {

// The rotation that turns the forward direction (0, 0, 1) onto `direction` (unit length).
geometry::Quaternion RotationBetweenForwardAnd(const geometry::Vector3& direction);
geometry::Pose StubHeadPoseLookingAtDisplay(const geometry::Vector3& position);

}  // namespace vaxo::zorq::viewcore::settings
