/*
 * Produces a head pose with three views from a stored head position and orientation.
 * SetDataWithQuery changes that pose or the lens shift switch, GetDataWithQuery reads them back,
 * and onOutputData computes the views anew on each request. One mutex covers these three methods,
 * so an output is never built from a half-written pose. With lens shift on, one eye gets a frustum
 * fitted to a tilted panel instead of the fixed one.
 */
#include "middleware/stub_nodes/stub_head_pose_node.hpp"

#include <cmath>
#include <cstring>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "middleware/trace/trace_scope.hpp"
#include "stub_nodes/query_key.hpp"

namespace vaxo::zorq::viewcore::xr_middleware_xrsdkproto {

using chrome_tracing_profiler::TraceScope;

namespace {

constexpr xr_recognizer_node_if::NodeResultBuilder kResults("[stub-headpose-node] ");
constexpr std::string_view kUnsupportedDataName = "Received an unsupported data name.";
constexpr std::string_view kUnsupportedQueryName = "Received an unsupported query name.";

// The stub panel: 344.2176 x 193.6224 mm, tilted by 0.785398 rad.
constexpr float kPanelTilt = 0.785398f;
// In metres: half of 0.3442176. The panel is centred on x = 0, so its sides lie at plus and minus
// this value.
constexpr float kPanelHalfWidth = 0.1721088f;
constexpr float kPanelHeight = 0.1936224f;

// Poses are stored as x, y, z, w, while the glm constructor takes w first; setView writes the
// stored order back.
glm::quat toGlm(const std::array<float, 4>& q) { return glm::quat(q[3], q[0], q[1], q[2]); }

void setView(head_pose::ViewPose& view, const glm::vec3& position, const glm::quat& orientation,
             const std::array<float, 4>& frustum) {
    view.position[0] = position.x;
    view.position[1] = position.y;
    view.position[2] = position.z;
    view.orientation[0] = orientation.x;
    view.orientation[1] = orientation.y;
    view.orientation[2] = orientation.z;
    view.orientation[3] = orientation.w;
    std::memcpy(view.fov, frustum.data(), sizeof view.fov);
}

// Orientation and frustum of an eye at `eye` looking at the tilted panel through its corners.
void lensShiftedView(head_pose::ViewPose& view, const glm::vec3& eye) {
    // The eye's axes are turned about x by the panel's tilt, so it faces the panel squarely
    // whatever the head orientation is.
    const glm::quat r(glm::vec3(kPanelTilt, 0.0f, 0.0f));
    glm::mat4 m = glm::mat4_cast(r);
    m[3] = glm::vec4(eye, 1.0f);
    // m places the eye in the world; its inverse takes world points into the eye's own space,
    // where the angles are measured.
    const glm::mat4 v = glm::inverse(m);
    // Opposite corners: upper left and lower right, with the lower edge on the x axis. At this
    // tilt sine and cosine are nearly equal, so y and z of the upper corner are both about 0.1369.
    const glm::vec3 c1(-kPanelHalfWidth, std::sin(kPanelTilt) * kPanelHeight,
                       std::cos(kPanelTilt) * kPanelHeight);
    const glm::vec3 c2(kPanelHalfWidth, 0.0f, 0.0f);
    const glm::vec4 p1 = v * glm::vec4(c1, 1.0f);
    const glm::vec4 p2 = v * glm::vec4(c2, 1.0f);
    // Points ahead of the eye have negative z, so this angle is positive to the right, and the
    // vertical one is negative above the axis. z must not be 0, which rules out an eye in the
    // panel's plane.
    const auto horizontal = [](const glm::vec4& p) { return std::atan(-p.x / p.z); };
    const auto vertical = [](const glm::vec4& p) { return std::atan(p.y / p.z); };
    // For an eye at (0, -0.3536, 0.3536), 0.5 m from the panel, the corners become about (-0.172,
    // 0.194, -0.5) and (0.172, 0, -0.5). The four angles are then about 0.332, -0.332, -0.369 and
    // 0.
    setView(view, eye, r, {horizontal(p2), horizontal(p1), vertical(p1), vertical(p2)});
}

}  // namespace

StubHeadPoseNode::StubHeadPoseNode(std::string name, std::int32_t graphId)
    : name_(std::move(name)), graphId_(graphId) {}

NodeResult StubHeadPoseNode::onStart() {
    TraceScope scope("StubHeadPoseNode::", "onStart");
    // Nested inside the onStart scope, and destroyed first, so the trace shows it as an inner
    // step. No pose data is changed here.
    TraceScope load("StubHeadPoseNode::", "loadDefaultPose");
    return kResults.success();
}

NodeResult StubHeadPoseNode::onStop() {
    TraceScope scope("StubHeadPoseNode::", "onStop");
    return kResults.success();
}

NodeResult StubHeadPoseNode::onInputDataUpdated(const char*, const std::uint8_t*, std::int32_t) {
    TraceScope scope("StubHeadPoseNode::", "onInputDataUpdated");
    return kResults.success();
}

// The head pose and lens shift keep the values last set by query; a reset does not bring back the
// initial ones.
NodeResult StubHeadPoseNode::onReset() {
    TraceScope scope("StubHeadPoseNode::", "onReset");
    return kResults.success();
}

// Gives the same size for any data name; the name itself is checked in onOutputData.
NodeResult StubHeadPoseNode::getOutputDataSize(const char*, std::int32_t* size) {
    TraceScope scope("StubHeadPoseNode::", "getOutputDataSize");
    *size = static_cast<std::int32_t>(sizeof(head_pose::HeadPose));
    return kResults.success();
}

// Builds the output from the stored pose. It takes no lock itself, so the caller must hold mutex_.
head_pose::HeadPose StubHeadPoseNode::setPose() {
    TraceScope scope("StubHeadPoseNode::", "setPose");
    const glm::vec3 head(headPosition_[0], headPosition_[1], headPosition_[2]);
    const glm::quat q = toGlm(headOrientation_);
    glm::vec3 eye1;
    glm::vec3 eye2;
    {
        TraceScope calc("StubHeadPoseNode::", "calcEyePose");
        // The eyes sit half the ipd_ to either side of the head, along its own x axis. Without
        // rotation, an ipd_ of 0.064 puts eye1 at +0.032 and eye2 at -0.032. Rotating with q is
        // correct only for a unit quaternion.
        const glm::vec3 offset(ipd_ / 2.0f, 0.0f, 0.0f);
        eye1 = head + q * offset;
        eye2 = head + q * -offset;
    }
    head_pose::HeadPose pose;
    // View 0 is the head centre, view 1 is eye1 and view 2 is eye2. Lens shift affects view 1
    // alone; the other two keep the head orientation and their fixed frustums.
    setView(pose.views[0], head, q, headFrustum_);
    setView(pose.views[2], eye2, q, secondFrustum_);
    if (lensShift_ == 0) {
        setView(pose.views[1], eye1, q, headFrustum_);
    } else {
        lensShiftedView(pose.views[1], eye1);
    }
    pose.tracked = 1;
    return pose;
}

// Writes sizeof(HeadPose) bytes, the amount getOutputDataSize reports. The buffer's size is not
// passed in, so the caller must provide that much room. For an unknown name the buffer stays
// untouched.
NodeResult StubHeadPoseNode::onOutputData(const char* dataName, std::uint8_t* destination,
                                          bool* updated) {
    TraceScope scope("StubHeadPoseNode::", "onOutputData");
    if (!isQueryKey(dataName, head_pose::HeadPose::kDataName)) {
        *updated = false;
        return kResults.error(kUnsupportedDataName);
    }
    std::lock_guard lock(mutex_);
    const head_pose::HeadPose pose = setPose();
    std::memcpy(destination, &pose, sizeof pose);
    *updated = true;
    return kResults.success();
}

bool StubHeadPoseNode::DoesSupportSetQueryData(const char* queryKey) {
    TraceScope scope("StubHeadPoseNode::", "DoesSupportSetQueryData");
    return isQueryKey(queryKey, kStubHeadPoseQuery) || isQueryKey(queryKey, kLensShiftQuery);
}

bool StubHeadPoseNode::DoesSupportGetQueryData(const char* queryKey) {
    TraceScope scope("StubHeadPoseNode::", "DoesSupportGetQueryData");
    return isQueryKey(queryKey, kStubHeadPoseQuery) || isQueryKey(queryKey, kLensShiftQuery);
}

// A known key with a null or too short value falls through to the same error as an unknown key,
// and the state is unchanged. Bytes beyond the expected size are ignored.
NodeResult StubHeadPoseNode::SetDataWithQuery(const char* queryKey, const void* value,
                                              std::size_t valueSize) {
    TraceScope scope("StubHeadPoseNode::", "SetDataWithQuery");
    std::lock_guard lock(mutex_);
    if (isQueryKey(queryKey, kStubHeadPoseQuery) && value != nullptr &&
        valueSize >= sizeof(StubPoseValue)) {
        StubPoseValue pose;
        // Copying into a local first means the caller's pointer need not be aligned. The
        // quaternion is stored as given, in x, y, z, w order and without normalizing.
        std::memcpy(&pose, value, sizeof pose);
        std::memcpy(headOrientation_.data(), pose.orientation, sizeof pose.orientation);
        std::memcpy(headPosition_.data(), pose.position, sizeof pose.position);
        return kResults.success();
    }
    if (isQueryKey(queryKey, kLensShiftQuery) && value != nullptr && valueSize >= 1) {
        // setPose only tests this for zero, so any nonzero byte turns lens shift on from the next
        // output.
        lensShift_ = *static_cast<const std::uint8_t*>(value);
        return kResults.success();
    }
    return kResults.error(kUnsupportedQueryName);
}

// Mirrors SetDataWithQuery: the same keys and minimum sizes, and the same error when the buffer is
// null or too small, with nothing written to it.
NodeResult StubHeadPoseNode::GetDataWithQuery(const char* queryKey, void* destination,
                                              std::size_t destinationSize) {
    TraceScope scope("StubHeadPoseNode::", "GetDataWithQuery");
    std::lock_guard lock(mutex_);
    if (isQueryKey(queryKey, kStubHeadPoseQuery) && destination != nullptr &&
        destinationSize >= sizeof(StubPoseValue)) {
        StubPoseValue pose;
        std::memcpy(pose.orientation, headOrientation_.data(), sizeof pose.orientation);
        std::memcpy(pose.position, headPosition_.data(), sizeof pose.position);
        std::memcpy(destination, &pose, sizeof pose);
        return kResults.success();
    }
    if (isQueryKey(queryKey, kLensShiftQuery) && destination != nullptr && destinationSize >= 1) {
        *static_cast<std::uint8_t*>(destination) = lensShift_;
        return kResults.success();
    }
    return kResults.error(kUnsupportedQueryName);
}

}  // namespace vaxo::zorq::viewcore::xr_middleware_xrsdkproto
