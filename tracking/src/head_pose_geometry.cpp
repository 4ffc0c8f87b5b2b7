/*
 * Turns a tracked face into head and eye points, and a point into a view pose aimed at a tilted
 * display. FillHeadTrackResult works in camera space and metres. makeViewPose moves a point into
 * tracking space, where the display box lies, picks an orientation and then measures the box from
 * there as field-of-view angles. Nothing is kept between calls.
 */
#include "head_pose_geometry.hpp"

#include <middleware/trace/trace_scope.hpp>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace vaxo::zorq::single_camera_head_tracking_node {
namespace {

using chrome_tracing_profiler::TraceScope;

constexpr float kHalfEyeDistance = 0.0325f;
// Millimetres to metres with 5 % added: 500 becomes 0.525.
constexpr float kMillimetreScale = 1.05f * 0.001f;

glm::mat4 MakePoseMatrix(const Vec3& p, const Quat& q) {
    // glm's constructor takes w first, while Quat stores it last.
    glm::mat4 m = glm::mat4_cast(glm::quat(q[3], q[0], q[1], q[2]));
    m[3] = glm::vec4(p[0], p[1], p[2], 1.0f);
    return m;
}

}  // namespace

// The lower edge lies on the x axis and the panel leans towards +z; tilt 0 is upright. A height of
// 200 mm at 30 degrees gives rise 0.173 and depth 0.1. The corners are those of the upright cuboid
// around the panel, so some of them are not on the panel itself.
DisplayBox MakeDisplayBox(const display_spec::DisplaySpec& spec) {
    const float W = spec.widthMm * 0.001f, H = spec.heightMm * 0.001f;
    const float c = std::cos(spec.tilt) * H, s = std::sin(spec.tilt) * H;
    DisplayBox box;
    box.halfWidth = W / 2;
    box.rise = c;
    box.depth = s;
    box.centre = {0.0f, c * 0.5f, s * 0.5f};
    box.corners = {Vec3{W / 2, c, 0}, Vec3{W / 2, c, s}, Vec3{W / 2, 0, 0}, Vec3{W / 2, 0, s},
                   Vec3{-W / 2, c, 0}, Vec3{-W / 2, c, s}, Vec3{-W / 2, 0, 0}, Vec3{-W / 2, 0, s}};
    return box;
}

bool FillHeadTrackResult(const morvd::xr::FaceTrackResult& face, HeadTrackResult& out) {
    // Leaving before the first write lets the caller keep its last result, including the old
    // detected flag.
    if (face.faceFound != 1) return false;
    out.head[0] = static_cast<float>(face.headX) * kMillimetreScale;
    out.head[1] = static_cast<float>(face.headY) * kMillimetreScale;
    out.head[2] = static_cast<float>(face.headZ) * kMillimetreScale;
    out.roll = static_cast<float>(face.roll);
    out.detected = true;
    out.certainty = static_cast<float>(face.certainty);
    // The eyes sit on a line through the head point, turned by the roll in the x-y plane; both
    // keep the head's depth. At roll 0 they are 0.065 apart along x.
    const float dx = kHalfEyeDistance * std::cos(out.roll), dy = kHalfEyeDistance * std::sin(out.roll);
    out.firstEye[0] = out.head[0] + dx;
    out.firstEye[1] = out.head[1] + dy;
    out.firstEye[2] = out.head[2];
    out.secondEye[0] = out.head[0] - dx;
    out.secondEye[1] = out.head[1] - dy;
    out.secondEye[2] = out.head[2];
    return true;
}

Vec3 convertCoordinateSystemFromCameraToTracking(int kind, Vec3 p, const float (&e)[16]) {
    TraceScope scope("SingleCameraHeadTrackingNode::", "convertCoordinateSystemFromCameraToTracking");
    // An exact zero point stands for no measurement. The defaults are camera-space points too, so
    // they pass through the matrix below like a measured one.
    if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f) {
        if (kind == 0) p = {0.0f, 0.0f, 0.55f};
        if (kind == 1) p = {0.03575f, 0.0f, 0.55f};
        if (kind == 2) p = {-0.03575f, 0.0f, 0.55f};
    }
    Vec3 out{};
    for (int row = 0; row < 3; ++row) {
        // The matrix is stored column by column, with the translation in elements 12 to 14.
        out[static_cast<std::size_t>(row)] = e[row] * p[0] + e[4 + row] * p[1] + e[8 + row] * p[2] + e[12 + row];
    }
    return out;
}

// Gives the shortest rotation that takes +z onto the direction from position to target. The axis
// is the cross product of +z and that direction, and t is the cosine of the angle between them.
Quat calculateCameraOrientation(const Vec3& position, const Vec3& target) {
    TraceScope scope("SingleCameraHeadTrackingNode::", "calculateCameraOrientation");
    const glm::vec3 n =
        glm::normalize(glm::vec3(target[0] - position[0], target[1] - position[1], target[2] - position[2]));
    const float t = n.z;
    // Close to -1 or 1 the axis shrinks to zero length and cannot be normalised. Straight back is
    // answered with a half turn about y, where h is already the half angle, and straight ahead
    // with no rotation.
    if (std::fabs(t + 1.0f) < 0.000001f) {
        const float h = glm::pi<float>() / 2.0f;
        return {0.0f, std::sin(h), 0.0f, std::cos(h)};
    }
    if (std::fabs(t - 1.0f) < 0.000001f) return {0.0f, 0.0f, 0.0f, 1.0f};
    const glm::vec3 axis = glm::normalize(glm::vec3(-n.y, n.x, 0.0f));
    const float half = std::acos(t) * 0.5f;
    return {axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half)};
}

Fov calculateFov(const Vec3& position, const Quat& orientation, const DisplayBox& box, bool lensShift) {
    TraceScope scope("SingleCameraHeadTrackingNode::", "calculateFov");
    const glm::mat4 view = glm::inverse(MakePoseMatrix(position, orientation));
    const auto local = [&](const Vec3& p) { return view * glm::vec4(p[0], p[1], p[2], 1.0f); };
    // With +z forward and +y up, +x points left, hence the minus sign: left angles come out
    // negative and right ones positive. A point at x 0.1 and z 0.5 gives atan(-0.2), about -0.197
    // radians.
    const auto horizontal = [](const glm::vec4& v) { return std::atan(-v.x / v.z); };
    const auto vertical = [](const glm::vec4& v) { return std::atan(v.y / v.z); };
    // Two opposite panel corners set all four sides here: a is the lower left and b the upper
    // right.
    if (lensShift) {
        const glm::vec4 a = local({box.halfWidth, 0.0f, 0.0f});
        const glm::vec4 b = local({-box.halfWidth, box.rise, box.depth});
        return {horizontal(a), horizontal(b), vertical(b), vertical(a)};
    }
    // The leading zero keeps the view axis inside the frustum.
    std::array<float, 9> h{}, v{};
    for (std::size_t i = 0; i < box.corners.size(); ++i) {
        const glm::vec4 p = local(box.corners[i]);
        h[i + 1] = horizontal(p);
        v[i + 1] = vertical(p);
    }
    return {*std::min_element(h.begin(), h.end()), *std::max_element(h.begin(), h.end()),
            *std::max_element(v.begin(), v.end()), *std::min_element(v.begin(), v.end())};
}

head_pose::ViewPose makeViewPose(int kind, const Vec3& point, const DisplayBox& box, const float (&extrinsic)[16],
                                 bool lensShift) {
    TraceScope scope("SingleCameraHeadTrackingNode::", "makeViewPose");
    head_pose::ViewPose pose;
    const Vec3 position = convertCoordinateSystemFromCameraToTracking(kind, point, extrinsic);
    // Half of a fixed 45 degree turn about x, as a quaternion needs the half angle. With lens
    // shift the orientation no longer follows the position; only the field of view does.
    const float eighth = 0.392699f;
    const Quat q = lensShift ? Quat{std::sin(eighth), 0.0f, 0.0f, std::cos(eighth)}
                             : calculateCameraOrientation(position, box.centre);
    const Fov fov = calculateFov(position, q, box, lensShift);
    std::copy(position.begin(), position.end(), pose.position);
    std::copy(q.begin(), q.end(), pose.orientation);
    std::copy(fov.begin(), fov.end(), pose.fov);
    return pose;
}

}  // namespace vaxo::zorq::single_camera_head_tracking_node
