// View configurations and xrLocateViews.
#include <climits>

#include "openxr_zkt/openxr_runtime.hpp"
#include "openxr_zkt/space_math.hpp"
#include "session/vaxo_zorq_api.hpp"

namespace vaxo::openxr {
namespace {

namespace native = zorq::viewcore;

// The size fields come in pairs, recommended then maximum, width before height, and the last two
// are sample counts. The width of 3840 is only a starting value that GetViewConfigurationViews
// overwrites for the display in use; the height of 2160 is reported as written here.
constexpr XrViewConfigurationView kPanelView{XR_TYPE_VIEW_CONFIGURATION_VIEW, nullptr, 3840, 3840, 2160, 2160, 1, 1};

// One supported configuration with its views in the order LocateViewSet fills them: left eye at 0,
// right eye at 1.
struct ViewConfigurationEntry {
    XrViewConfigurationType type;
    XrViewConfigurationView views[2];
};
constexpr ViewConfigurationEntry kViewConfigurationTable[] = {
    {XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, {kPanelView, kPanelView}},
};


// An empty table yields INT_MAX, which is no real configuration type, instead of a read of element
// 0. With the table above the answer is XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO.
XrViewConfigurationType FirstViewConfigurationType() {
    return std::size(kViewConfigurationTable) == 0 ? static_cast<XrViewConfigurationType>(INT_MAX)
                                                   : kViewConfigurationTable[0].type;
}

// Compares exactly, without a tolerance, so eyes that are even slightly apart count as separate.
// LocateViewSet uses this to notice eye poses that carry no separation.
bool SamePosition(const XrVector3f& a, const XrVector3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

XrFovf FromFrustum(const native::ProjectionFrustum& f) { return {f.angleLeft, f.angleRight, f.angleUp, f.angleDown}; }

}  // namespace

bool OpenXrRuntime::IsViewConfigurationSupported(XrViewConfigurationType type) {
    for (const auto& entry : kViewConfigurationTable) {
        if (entry.type == type) return true;
    }
    return false;
}

// An unsupported type matches no entry and gives an empty list, so callers that owe an error test
// IsViewConfigurationSupported first. xrLocateViews takes its view count from this list too.
std::vector<XrViewConfigurationView> OpenXrRuntime::GetViewConfigurationViews(XrViewConfigurationType type) {
    std::vector<XrViewConfigurationView> views;
    for (const auto& entry : kViewConfigurationTable) {
        if (entry.type == type) views.assign(std::begin(entry.views), std::end(entry.views));
    }
    // Both width fields get the same value: a B1 display reports 1080 x 2160 per view, any other
    // 3840 x 2160.
    const std::uint32_t width = IsB1Display() ? 1080 : 3840;
    for (auto& view : views) view.recommendedImageRectWidth = view.maxImageRectWidth = width;
    return views;
}

// Capacity 0 asks for the count alone, and types may then be null. The count is stored before the
// capacity is tested, so a caller answered with XR_ERROR_SIZE_INSUFFICIENT already knows how much
// room to bring.
XrResult OpenXrRuntime::xrEnumerateViewConfigurations(XrInstance, XrSystemId id, std::uint32_t capacity,
                                                      std::uint32_t* countOutput, XrViewConfigurationType* types) {
    if (!systemAcquired || systemId != 1 || id != 1) return XR_ERROR_SYSTEM_INVALID;
    if (countOutput == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    const auto count = static_cast<std::uint32_t>(std::size(kViewConfigurationTable));
    *countOutput = count;
    if (capacity == 0) return XR_SUCCESS;
    if (types == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (capacity < count) return XR_ERROR_SIZE_INSUFFICIENT;
    for (std::uint32_t i = 0; i < count; ++i) types[i] = kViewConfigurationTable[i].type;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrGetViewConfigurationProperties(XrInstance, XrSystemId id,
                                                         XrViewConfigurationType type,
                                                         XrViewConfigurationProperties* properties) {
    if (!systemAcquired || CheckSystem(id) != XR_SUCCESS || id != 1) return XR_ERROR_SYSTEM_INVALID;
    if (!IsViewConfigurationSupported(type)) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    if (properties == nullptr || properties->type != XR_TYPE_VIEW_CONFIGURATION_PROPERTIES) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // The type is read from the table's first entry, not from the argument. The two agree while
    // the table has a single entry, because other types were refused above.
    properties->viewConfigurationType = FirstViewConfigurationType();
    properties->fovMutable = XR_FALSE;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrEnumerateViewConfigurationViews(XrInstance, XrSystemId id, XrViewConfigurationType type,
                                                          std::uint32_t capacity, std::uint32_t* countOutput,
                                                          XrViewConfigurationView* views) {
    if (!systemAcquired || systemId != 1 || id != 1) return XR_ERROR_SYSTEM_INVALID;
    if (!IsViewConfigurationSupported(type)) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    if (countOutput == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    const std::vector<XrViewConfigurationView> list = GetViewConfigurationViews(type);
    const auto count = static_cast<std::uint32_t>(list.size());
    if (capacity == 0) {
        *countOutput = count;
        return XR_SUCCESS;
    }
    if (views == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    // Every element up to capacity needs the right type tag, even past the count: with capacity 3
    // a wrong views[2] fails the call although only two views would be written. The count is not
    // stored in that case.
    for (std::uint32_t i = 0; i < capacity; ++i) {
        if (views[i].type != XR_TYPE_VIEW_CONFIGURATION_VIEW) return XR_ERROR_VALIDATION_FAILURE;
    }
    *countOutput = count;
    if (capacity < count) return XR_ERROR_SIZE_INSUFFICIENT;
    for (std::uint32_t i = 0; i < count; ++i) views[i] = list[i];
    return XR_SUCCESS;
}

// Checks the arguments, reports the view count and leaves the poses to LocateViewSet. viewState
// and countOutput are required even for a size query, since they are tested before the capacity.
XrResult OpenXrRuntime::xrLocateViews(XrSession, const XrViewLocateInfo* info, XrViewState* viewState,
                                      std::uint32_t capacity, std::uint32_t* countOutput, XrView* views) {
    if (info == nullptr || info->type != XR_TYPE_VIEW_LOCATE_INFO || info->next != nullptr ||
        !IsViewConfigurationSupported(info->viewConfigurationType)) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (const XrResult r = ValidateTime(info->displayTime); r != XR_SUCCESS) return r;
    if (const XrResult r = ValidateSpace(info->space); r != XR_SUCCESS) return r;
    if (viewState == nullptr || countOutput == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    const auto count = static_cast<std::uint32_t>(GetViewConfigurationViews(info->viewConfigurationType).size());
    *countOutput = count;
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < count) return XR_ERROR_SIZE_INSUFFICIENT;
    if (views == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    for (std::uint32_t i = 0; i < capacity; ++i) {
        if (views[i].type != XR_TYPE_VIEW || views[i].next != nullptr) return XR_ERROR_VALIDATION_FAILURE;
    }
    std::int32_t nativeState = 0;
    // LocateViewSet asks the native session for projections, so a session that is not running is
    // answered here, with success and neutral poses and angles in place of whatever the caller's
    // array held.
    if (native::vaxo_zorqGetSessionState(nativeSession, &nativeState) != 0) return XR_ERROR_RUNTIME_FAILURE;
    if (nativeState != native::kSessionRunning) {
        // Nothing is located: no pose is valid, so none is tracked either.
        viewState->viewStateFlags = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            views[i].pose = kIdentityPose;
            views[i].fov = {};
        }
        return XR_SUCCESS;
    }
    return LocateViewSet(*info, *viewState, views);
}

// Writes views[0] and views[1] without a check of its own; xrLocateViews has already made sure of
// the room.
XrResult OpenXrRuntime::LocateViewSet(const XrViewLocateInfo& info, XrViewState& state, XrView* views) {
    SpaceRecord base, viewRecord;
    // The base may be a reference or an action space.
    if (!CopySpaceRecord(info.space, base)) return XR_ERROR_HANDLE_INVALID;
    {
        std::lock_guard lock(spaceMutex);
        if (!viewSpaceRecord) return XR_ERROR_RUNTIME_FAILURE;
        viewRecord = *viewSpaceRecord;
    }
    // One snapshot serves all three poses, so head and eyes belong to the same moment. Index 0 is
    // the head, 1 the left eye and 2 the right; the flags reported are those of the head.
    const TrackingSnapshot tracking = TakeTrackingSnapshot();
    XrPosef poses[3];
    XrSpaceLocationFlags flags[3];
    for (std::int32_t i = 0; i < 3; ++i) flags[i] = LocateSpaceRelative(viewRecord, base, tracking, poses[i], i);
    state.viewStateFlags = flags[0];
    native::ProjectionFrustum left{}, right{};
    XrPosef leftPose = poses[1], rightPose = poses[2];
    XrFovf leftFov{}, rightFov{};
    // The projections are queried only when the tracked eyes differ in position. If either query
    // fails, both eyes take the fallback, so a native eye is never paired with a computed one.
    if (!SamePosition(poses[1].position, poses[2].position) &&
        native::vaxo_zorqGetProjection(nativeSession, 1, &left) == 0 &&
        native::vaxo_zorqGetProjection(nativeSession, 2, &right) == 0) {
        leftFov = FromFrustum(left);
        rightFov = FromFrustum(right);
    } else {
        const float scale = CombinedScale();
        leftPose = EyePoseFromHead(poses[0], -1, scale);
        rightPose = EyePoseFromHead(poses[0], +1, scale);
        // The display corners must be in the same space as the eye poses before angles can be
        // taken between them, hence the scaling and the inverse of the base pose. With scale 1 and
        // an unrotated base at x = 0.5, a corner at x = -0.3 becomes x = -0.8.
        XrPosef basePose{};
        LocateSpacePose(base, tracking, basePose, 0);
        const XrPosef toBase = InversePose(basePose);
        const auto corner = [&](const XrVector3f& c) {
            return ComposeInParent(toBase, {kIdentityPose.orientation, {c.x * scale, c.y * scale, c.z * scale}})
                .position;
        };
        const XrVector3f bottomLeft = corner(displayBottomLeft), topRight = corner(displayTopRight);
        leftFov = FovFromCorners(leftPose, bottomLeft, topRight);
        rightFov = FovFromCorners(rightPose, bottomLeft, topRight);
    }
    views[0].pose = leftPose;
    views[0].fov = leftFov;
    views[1].pose = rightPose;
    views[1].fov = rightFov;
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
