/*
 * Converts poses from the tracker's axes to OpenXR's, composes and inverts them, and derives eye
 * poses and fields of view. The functions keep no state and work on values alone. Quaternions go
 * through ToGlm and FromGlm because glm's constructor takes w first while XrQuaternionf stores it
 * last. Inversion and rotation expect unit quaternions, which IsUnitQuaternion tests for.
 */
#include "openxr_zkt/space_math.hpp"

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

namespace vaxo::openxr {
namespace {

constexpr float kEyeDistance = 0.065f;
constexpr float kSmallDepth = 1e-5f;

glm::quat ToGlm(const XrQuaternionf& q) { return glm::quat(q.w, q.x, q.y, q.z); }
XrQuaternionf FromGlm(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
glm::vec3 ToGlm(const XrVector3f& v) { return {v.x, v.y, v.z}; }
XrVector3f FromGlm(const glm::vec3& v) { return {v.x, v.y, v.z}; }

glm::mat4 PoseToMatrix(const XrPosef& pose) {
    glm::mat4 m = glm::mat4_cast(ToGlm(pose.orientation));
    m[3] = glm::vec4(ToGlm(pose.position), 1.0f);
    return m;
}

// Horizontal and vertical angle of `p` seen through the view matrix `view`.
std::pair<float, float> CornerAngles(const glm::mat4& view, const XrVector3f& p) {
    const glm::vec4 q = view * glm::vec4(ToGlm(p), 1.0f);
    float z = q.z;
    // Keeps the divisor away from zero without changing its sign; an exact zero counts as
    // positive.
    if (std::fabs(z) < kSmallDepth) z = z < 0.0f ? -kSmallDepth : kSmallDepth;
    const float y = std::fabs(q.y) < kSmallDepth ? 0.0f : q.y;
    // The view looks along -z, so a point at (1, 1, -1) gives +45 degrees for both angles.
    return {-std::atan(q.x / z), -std::atan(y / z)};
}

}  // namespace

XrPosef TrackingToOpenXr(const XrPosef& t) {
    // A half turn about y: x and z change sign. The quaternion is the negated form of (-x, y, -z,
    // w), which is the same rotation.
    return {{t.orientation.x, -t.orientation.y, t.orientation.z, -t.orientation.w},
            {-t.position.x, t.position.y, -t.position.z}};
}

XrPosef ComposeInParent(const XrPosef& parent, const XrPosef& child) {
    const glm::quat p = ToGlm(parent.orientation);
    return {FromGlm(p * ToGlm(child.orientation)), FromGlm(ToGlm(parent.position) + p * ToGlm(child.position))};
}

XrPosef InversePose(const XrPosef& pose) {
    const glm::quat conjugate = glm::conjugate(ToGlm(pose.orientation));
    return {FromGlm(conjugate), FromGlm(-(conjugate * ToGlm(pose.position)))};
}

XrQuaternionf Normalised(const XrQuaternionf& q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A zero quaternion comes back as zero instead of NaN.
    const float d = length == 0.0f ? 1.0f : length;
    return {q.x / d, q.y / d, q.z / d, q.w / d};
}

bool IsUnitQuaternion(const XrQuaternionf& q) {
    constexpr float kTolerance = 1e-3f;
    const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // (1 + e) squared is about 1 + 2e, hence the doubled tolerance on the squared length.
    return std::isfinite(lengthSquared) && std::fabs(lengthSquared - 1.0f) <= 2.0f * kTolerance;
}

XrVector3f RotateVector(const XrQuaternionf& q, const XrVector3f& v) { return FromGlm(ToGlm(q) * ToGlm(v)); }

XrPosef EyePoseFromHead(const XrPosef& head, int side, float scale) {
    const XrQuaternionf& q = head.orientation;
    // Angle of the head's x axis within the x/y plane. With no roll, side 1 and scale 1 move x by
    // 0.0325.
    const float roll = std::atan2(2.0f * (q.x * q.y + q.z * q.w), q.x * q.x + q.w * q.w - q.y * q.y - q.z * q.z);
    const float d = scale * kEyeDistance * 0.5f;
    XrPosef eye = head;
    eye.position.x += static_cast<float>(side) * std::cos(roll) * d;
    eye.position.y += static_cast<float>(side) * std::sin(roll) * d;
    return eye;
}

XrFovf FovFromCorners(const XrPosef& eye, const XrVector3f& bottomLeft, const XrVector3f& topRight) {
    const glm::mat4 view = glm::inverse(PoseToMatrix(eye));
    const auto [hBL, vBL] = CornerAngles(view, bottomLeft);
    const auto [hTR, vTR] = CornerAngles(view, topRight);
    return {hBL, hTR, vTR, vBL};
}

}  // namespace vaxo::openxr
