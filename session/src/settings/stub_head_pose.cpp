/*
 * Builds a head pose at a given position and turns its forward axis towards a fixed point on the
 * stub display. The pose function normalises the direction before handing it to the rotation
 * function, which relies on unit length.
 */
#include "settings/stub_head_pose.hpp"

#include <cmath>

namespace vaxo::zorq::viewcore::settings {
namespace {

// The centre of the stub display: half its height up its 45-degree tilt.
constexpr float kDisplayHeight = 0.335664f;
constexpr float kTilt = 0.785398f;
constexpr float kPi = 3.14159265358979f;

}  // namespace

geometry::Quaternion RotationBetweenForwardAnd(const geometry::Vector3& d) {
    const float c = d.z;  // dot((0, 0, 1), d)
    // For the exact opposite direction the cross product vanishes and gives no axis, so a half
    // turn about y is chosen.
    if (std::fabs(c + 1.0f) < 1e-6f) return geometry::Quaternion(std::cos(kPi / 2), 0.0f, std::sin(kPi / 2), 0.0f);
    // Forward already matches; going on would divide by a length near zero.
    if (std::fabs(c - 1.0f) < 1e-6f) return geometry::Quaternion();
    // (0, 0, 1) x d
    float ax = -d.y, ay = d.x;
    const float length = std::sqrt(ax * ax + ay * ay);
    ax /= length;
    ay /= length;
    // For direction (1, 0, 0), c is 0, the axis is y and theta is 90 degrees, giving about (0.707,
    // 0, 0.707, 0), scalar part first.
    const float theta = std::acos(c);
    const float s = std::sin(theta / 2);
    return geometry::Quaternion(std::cos(theta / 2), ax * s, ay * s, 0.0f);
}

geometry::Pose StubHeadPoseLookingAtDisplay(const geometry::Vector3& p) {
    const geometry::Vector3 target(0.0f, 0.167832f, std::cos(kTilt) * kDisplayHeight * 0.5f);
    float dx = target.x - p.x, dy = target.y - p.y, dz = target.z - p.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    geometry::Pose pose;
    pose.position = p;
    // At the target itself there is no direction, so the default orientation stays.
    if (length > 0.0f) {
        dx /= length, dy /= length, dz /= length;
        pose.orientation = RotationBetweenForwardAnd(geometry::Vector3(dx, dy, dz));
    }
    return pose;
}

}  // namespace vaxo::zorq::viewcore::settings
