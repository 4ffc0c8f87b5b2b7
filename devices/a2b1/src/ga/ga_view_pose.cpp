// Orientation and frustum of the MORV-A2 view poses, in single precision.
#include "a2b1/ga/ga_view_pose.hpp"

#include <middleware/trace/trace_scope.hpp>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qxz::ga_dev {
namespace {

using vaxo::zorq::chrome_tracing_profiler::TraceScope;

// The rigid transform of a pose, column-major, translation in elements 12 to 14.
glm::mat4 poseMatrix(const Vec3& p, const Quat& q) {
    // The glm quaternion constructor takes w first, while Quat stores x, y, z, w, so q[3] leads.
    glm::mat4 m = glm::mat4_cast(glm::quat(q[3], q[0], q[1], q[2]));
    m[3] = glm::vec4(p[0], p[1], p[2], 1.0f);
    return m;
}

Quat lensShiftOrientation() {
    const glm::quat q(glm::vec3(kPanelTilt, 0.0f, 0.0f));
    return {q.x, q.y, q.z, q.w};
}

}  // namespace

// Halfway between the lower edge at (0, 0, 0) and the upper edge at height H·sin(tilt) and depth
// H·cos(tilt), the same corners calculateFov projects.
Vec3 PanelCentre() {
    return {0.0f, 0.5f * kPanelHeight * std::sin(kPanelTilt), 0.5f * kPanelHeight * std::cos(kPanelTilt)};
}

// Gives the shortest rotation that turns +z towards the target. The two points must differ,
// because their difference is normalised.
Quat calculateCameraOrientation(const Vec3& from, const Vec3& to) {
    TraceScope scope("GaDeviceNode::", "calculateCameraOrientation");
    const glm::vec3 n = glm::normalize(glm::vec3(to[0] - from[0], to[1] - from[1], to[2] - from[2]));
    const float k = n.z;
    // Near a half turn the axis below shrinks to zero length and cannot be normalised, so a half
    // turn about y is returned.
    if (std::fabs(k + 1.0f) < 1e-6f) {
        const float h = glm::pi<float>() / 2.0f;
        return {0.0f, std::sin(h), 0.0f, std::cos(h)};
    }
    if (std::fabs(k - 1.0f) < 1e-6f) return {0.0f, 0.0f, 0.0f, 1.0f};
    // This is the cross product of +z and n. For n = (1, 0, 0) the axis is (0, 1, 0) and h is
    // pi/4, giving (0, 0.707, 0, 0.707).
    const glm::vec3 axis = glm::normalize(glm::vec3(-n.y, n.x, 0.0f));
    const float h = std::acos(k) / 2.0f;
    return {axis.x * std::sin(h), axis.y * std::sin(h), 0.0f, std::cos(h)};
}

// Moves panel points into view space and returns radians in the order smallest horizontal, largest
// horizontal, largest vertical, smallest vertical.
Fov calculateFov(const Vec3& position, const Quat& orientation, bool lensShift) {
    TraceScope scope("GaDeviceNode::", "calculateFov");
    const glm::mat4 view = glm::inverse(poseMatrix(position, orientation));
    const float top = kPanelHeight * std::sin(kPanelTilt);
    const float depth = kPanelHeight * std::cos(kPanelTilt);
    const auto local = [&](float x, float y, float z) { return view * glm::vec4(x, y, z, 1.0f); };
    // The sign flips because a positive local x lies on the negative side: x = 0.2 at z = 0.4
    // gives about -0.464.
    const auto horizontal = [](const glm::vec4& p) { return std::atan(-p.x / p.z); };
    const auto vertical = [](const glm::vec4& p) { return std::atan(p.y / p.z); };
    if (lensShift) {
        const glm::vec4 tl = local(-kPanelHalfWidth, top, depth);
        const glm::vec4 br = local(kPanelHalfWidth, 0.0f, 0.0f);
        return {horizontal(br), horizontal(tl), vertical(tl), vertical(br)};
    }
    // The leading zero keeps the view axis inside the frustum.
    std::array<float, 9> h{};
    std::array<float, 9> v{};
    // Slot 0 stays zero; the eight corners of the box around the tilted panel fill slots 1 to 8.
    std::size_t i = 1;
    for (float x : {kPanelHalfWidth, -kPanelHalfWidth}) {
        for (float y : {0.0f, top}) {
            for (float z : {0.0f, depth}) {
                const glm::vec4 p = local(x, y, z);
                h[i] = horizontal(p);
                v[i] = vertical(p);
                ++i;
            }
        }
    }
    return {*std::min_element(h.begin(), h.end()), *std::max_element(h.begin(), h.end()),
            *std::max_element(v.begin(), v.end()), *std::min_element(v.begin(), v.end())};
}

// The positions must already be in the record, since orientation and frustum are derived from
// them.
void CompleteViewPoses(vaxo::zorq::head_pose::HeadPose& record, bool lensShift) {
    const Vec3 centre = PanelCentre();
    for (auto& view : record.views) {
        const Vec3 p{view.position[0], view.position[1], view.position[2]};
        const Quat q = lensShift ? lensShiftOrientation() : calculateCameraOrientation(p, centre);
        const Fov fov = calculateFov(p, q, lensShift);
        std::memcpy(view.orientation, q.data(), sizeof view.orientation);
        std::memcpy(view.fov, fov.data(), sizeof view.fov);
    }
}

}  // namespace qxz::ga_dev
