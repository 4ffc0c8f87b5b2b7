/*
 * Turns decoded eye positions into complete view poses for a tilted panel. exeHeadPoseProcess lets
 * the notifier decode a record and, if it is tracked, runs each view's position through
 * makeViewPose and stores the orientation and field of view back. The orientation either points
 * the view at the panel's centre or, with lens shift, is a fixed rotation. The field of view is
 * then measured by moving the panel's corners into view space, so it depends on the orientation
 * being settled first.
 */
#include "a2b1/wn/wn_display_body.hpp"

#include "a2b1/wn/wn_cdc_notify.hpp"
#include "middleware/trace/trace_scope.hpp"

#include <algorithm>
#include <vector>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::vaxo::zorq::chrome_tracing_profiler::TraceScope;
using ::vaxo::zorq::head_pose::HeadPose;
using ::vaxo::zorq::head_pose::ViewPose;

constexpr Vector3 kReferenceDirection{0.0f, 0.0f, 1.0f};
// Compared with the cosine of the angle between two unit vectors, not with the angle itself.
constexpr float kParallelTolerance = 0.000001f;

// Builds the view-to-world matrix with the translation in the last column. The quaternion is
// ordered x, y, z, w and must have unit length; (0, 1, 0, 0) gives the diagonal -1, 1, -1, a half
// turn about Y.
Matrix4 poseMatrix(const Vector3& p, const Quaternion& q) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),     p[0],
            2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),     p[1],
            2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y), p[2],
            0.0f,                    0.0f,                    0.0f,                    1.0f};
}

struct ViewPoint {
    float x, y, z;
};

ViewPoint inView(const Matrix4& view, const Vector3& point) {
    const auto v = multiplyMatrix4Vector4(view, {point[0], point[1], point[2], 1.0f});
    return {v[0], v[1], v[2]};
}

// The view looks along +z with y up, so +x lies to its left; the minus sign makes angles to the
// right positive.
float horizontalAngle(const ViewPoint& p) { return std::atan(-p.x / p.z); }
float verticalAngle(const ViewPoint& p) { return std::atan(p.y / p.z); }

// The position is not written back, because it came from the same record.
void store(const WnViewPose& pose, ViewPose& into) {
    std::copy(pose.orientation.begin(), pose.orientation.end(), into.orientation);
    std::copy(pose.fov.begin(), pose.fov.end(), into.fov);
}

}  // namespace

WnDisplayBody::WnDisplayBody(bool lensShiftFlag) : lensShift(lensShiftFlag) {
    const float h = kPanelLength * std::cos(kPanelTilt);
    const float d = kPanelLength * std::sin(kPanelTilt);
    const float x = kPanelWidth * 0.5f;
    size = {kPanelWidth, h, d};
    centre = {0.0f, h * 0.5f, d * 0.5f};
    // The order matters to calculateFov, which picks corners 2 and 5. The first four have +x and
    // the last four -x; in each group the two upper corners come before the two lower ones, with z
    // = 0 before z = d.
    corners = {{{x, h, 0.0f}, {x, h, d}, {x, 0.0f, 0.0f}, {x, 0.0f, d},
                {-x, h, 0.0f}, {-x, h, d}, {-x, 0.0f, 0.0f}, {-x, 0.0f, d}}};
}

// Gives the shortest rotation that takes +z to the direction from one point to the other. The
// points must differ, since their difference is divided by its length. For the direction (1, 0, 0)
// the axis is (0, 1, 0) and the half angle 45 degrees, which gives about (0, 0.707, 0, 0.707).
Quaternion calculateCameraOrientation(const Vector3& from, const Vector3& to) {
    TraceScope scope("WnDeviceNode::", "calculateCameraOrientation");
    Vector3 n{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& c : n) c /= length;
    const float k = n[0] * kReferenceDirection[0] + n[1] * kReferenceDirection[1] + n[2] * kReferenceDirection[2];
    // For opposite or equal directions the cross product below vanishes and gives no axis, so a
    // half turn about Y or the identity is returned before dividing by its length.
    if (std::fabs(k + 1.0f) < kParallelTolerance) return {0.0f, 1.0f, 0.0f, 0.0f};
    if (std::fabs(k - 1.0f) < kParallelTolerance) return {0.0f, 0.0f, 0.0f, 1.0f};
    const auto& r = kReferenceDirection;
    Vector3 axis{r[1] * n[2] - r[2] * n[1], r[2] * n[0] - r[0] * n[2], r[0] * n[1] - r[1] * n[0]};
    const float axisLength = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const float half = std::acos(k) * 0.5f;
    const float s = std::sin(half) / axisLength;
    return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(half)};
}

FieldOfView WnDisplayBody::calculateFov(const Vector3& position, const Quaternion& orientation) const {
    const Matrix4 view = invertMatrix4(poseMatrix(position, orientation));
    if (lensShift) {
        // Corners 2 and 5 are the lower edge at z = 0 and the upper edge at z = d, on opposite
        // sides, so these two ends of the panel's diagonal supply all four angles.
        const ViewPoint a = inView(view, corners[2]);
        const ViewPoint b = inView(view, corners[5]);
        return {horizontalAngle(a), horizontalAngle(b), verticalAngle(b), verticalAngle(a)};
    }
    std::vector<float> horizontal, vertical;
    horizontal.reserve(corners.size());
    vertical.reserve(corners.size());
    // Without lens shift the view is turned towards the centre, so any corner of the enclosing box
    // may be the outermost one and all eight are compared.
    for (const auto& corner : corners) {
        const ViewPoint p = inView(view, corner);
        horizontal.push_back(horizontalAngle(p));
        vertical.push_back(verticalAngle(p));
    }
    const auto [left, right] = std::minmax_element(horizontal.begin(), horizontal.end());
    const auto [down, up] = std::minmax_element(vertical.begin(), vertical.end());
    // The order is left, right, up, down, the same as in the lens shift branch.
    return {*left, *right, *up, *down};
}

WnViewPose WnDisplayBody::makeViewPose(const Vector3& position, const Vector3& target) const {
    WnViewPose pose;
    pose.position = position;
    // The target plays no part here: the rotation is about the x axis by twice the half angle,
    // whatever the position.
    pose.orientation = lensShift ? Quaternion{std::sin(kLensShiftHalfAngle), 0.0f, 0.0f, std::cos(kLensShiftHalfAngle)}
                                 : calculateCameraOrientation(position, target);
    pose.fov = calculateFov(position, pose.orientation);
    return pose;
}

bool exeHeadPoseProcess(const WnCdcNotify* notifier, bool lensShift, HeadPose& record) {
    TraceScope scope("WnDeviceNode::", "exeHeadPoseProcess");
    if (notifier == nullptr) return true;
    notifier->DecodeHeadPose(record);
    // An untracked record keeps what the decoder put there, without a newly computed orientation
    // or field of view.
    if (record.tracked == 0) return true;
    const WnDisplayBody body(lensShift);
    // Each pass uses only the position of its own view, so the result does not depend on this
    // order.
    for (int index : {1, 2, 0}) {
        ViewPose& view = record.views[index];
        const Vector3 position{view.position[0], view.position[1], view.position[2]};
        store(body.makeViewPose(position, body.centre), view);
    }
    return true;
}

}  // namespace com::vaxo::zkt::small_dev
