/*
 * Converts between Euler angles in degrees and a quaternion with GLM: one direction multiplies
 * three axis rotations, the other reads the angles back out of a rotation matrix.
 */
#include "euler_quaternion.hpp"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>

namespace vaxo::openxr {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// The axis must have unit length. 90 degrees about Y gives w and y of about 0.707 each, the cosine
// and sine of 45.
glm::quat AxisRotation(float degrees, const glm::vec3& axis) {
    const float half = degrees * kDegreesToRadians * 0.5f;
    return glm::quat(std::cos(half), axis * std::sin(half));
}

}  // namespace

PanelQuaternion QuaternionFromEulerDegrees(const PanelVector3& degrees) {
    const glm::quat q = (AxisRotation(degrees.y, {0, 1, 0}) * AxisRotation(degrees.x, {1, 0, 0})) *
                        AxisRotation(degrees.z, {0, 0, 1});
    return {q.w, q.x, q.y, q.z};
}

PanelVector3 EulerDegreesFromQuaternion(const PanelQuaternion& q) {
    const glm::mat4 m = glm::mat4_cast(glm::quat(q[0], q[1], q[2], q[3]));
    float aboutY = 0, aboutX = 0, aboutZ = 0;
    // X comes back between -90 and 90: 120 about X returns as 60 with Y and Z at 180 (either
    // sign), the same rotation.
    glm::extractEulerAngleYXZ(m, aboutY, aboutX, aboutZ);
    return {aboutX * kRadiansToDegrees, aboutY * kRadiansToDegrees, aboutZ * kRadiansToDegrees};
}

}  // namespace vaxo::openxr
