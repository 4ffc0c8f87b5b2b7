// Reference and action spaces, their location, and the pending pose of the helper export.
#include <cmath>
#include <glm/gtc/quaternion.hpp>

#include "openxr_zkt/helper_exports.hpp"
#include "openxr_zkt/openxr_runtime.hpp"
#include "openxr_zkt/space_math.hpp"
#include "session/vaxo_zorq_api.hpp"

namespace vaxo::openxr {
namespace {

namespace native = zorq::viewcore;
// Valid without tracked means that a pose is known but was not being tracked when the snapshot was
// taken; LocateSpacePose picks between the two sets.
constexpr XrSpaceLocationFlags kValidFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
constexpr XrSpaceLocationFlags kTrackedFlags =
    kValidFlags | XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;

// Copies the fields as they are. The result is still in the tracker's axes until TrackingToOpenXr
// turns it.
XrPosef FromNative(const native::Pose& p) {
    return {{p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w},
            {p.position.x, p.position.y, p.position.z}};
}

constexpr float kDegreesToRadians = 0.017453292f;

glm::quat FromEuler(float x, float y, float z) {
    return glm::quat(glm::vec3(x * kDegreesToRadians, y * kDegreesToRadians, z * kDegreesToRadians));
}

// The control panel's camera offsets: the eye turned about the head by the panel angles, then
// moved by the panel position and height; wall-mounted MORV-A2 displays look down by 45 degrees.
XrPosef ApplyPanelSettings(const ControlPanelSettings& s, const XrPosef& eye, const XrPosef& head, bool wallmountA2) {
    // Multiplied as yaw, then pitch, then roll, so pitch acts about the already yawed x axis and
    // roll about the resulting z axis.
    const glm::quat qPanel = glm::normalize((FromEuler(0, s.orientation.y, 0) * FromEuler(s.orientation.x, 0, 0)) *
                                            FromEuler(0, 0, s.orientation.z));
    const glm::quat qEye(eye.orientation.w, eye.orientation.x, eye.orientation.y, eye.orientation.z);
    const glm::quat turned = glm::normalize(qPanel * qEye);
    // The turn that takes the old eye orientation to the new one. Applied to the offset from the
    // head, it swings the eye round the head; when eye and head are the same pose the offset is
    // zero and only the orientation changes.
    const glm::quat r = turned * glm::inverse(qEye);
    const glm::vec3 headPosition(head.position.x, head.position.y, head.position.z);
    glm::vec3 position = headPosition + r * (glm::vec3(eye.position.x, eye.position.y, eye.position.z) - headPosition);
    position.x += s.position.x;
    // Height is given in hundredths of the position unit: a height of 150 raises y by 1.5.
    position.y += s.position.y + s.height / 100.0f;
    // The panel's z runs opposite to the pose's z, unlike x and y.
    position.z -= s.position.z;
    glm::quat orientation = turned;
    if (s.isWallmount && wallmountA2) {
        const glm::quat q45 = FromEuler(45.0f, 0.0f, 0.0f);
        // The position turns about the origin, not about the head, so (0, 1, 0) becomes about (0,
        // 0.707, 0.707). The orientation is multiplied on the right, which tilts it about its own
        // x axis.
        position = q45 * position;
        orientation = orientation * q45;
    }
    return {{orientation.x, orientation.y, orientation.z, orientation.w}, {position.x, position.y, position.z}};
}

bool IsReferenceType(XrReferenceSpaceType type) {
    return type == XR_REFERENCE_SPACE_TYPE_VIEW || type == XR_REFERENCE_SPACE_TYPE_LOCAL ||
           type == XR_REFERENCE_SPACE_TYPE_STAGE;
}

}  // namespace

// Reads the panel on each call, so a changed world scale shows in the next located pose. Without a
// panel the view scale stands alone: 0.5 with a world scale of 3 gives 1.5.
float OpenXrRuntime::CombinedScale() const {
    float scale = ViewSpaceScale();
    if (controlPanel) {
        ControlPanelSettings settings;
        controlPanel->GetSettings(settings);
        scale *= settings.worldScale;
    }
    return scale;
}

XrResult OpenXrRuntime::ValidateTime(XrTime time) const {
    // A time equal to the limit still passes; zero and negative times do not.
    return time <= 0 || time > displayTimeLimit ? XR_ERROR_TIME_INVALID : XR_SUCCESS;
}

// The answer describes the moment of the call. Another thread may destroy the space once the lock
// is released, so code that needs the record should copy it with CopySpaceRecord.
XrResult OpenXrRuntime::ValidateSpace(XrSpace space) {
    std::lock_guard lock(spaceMutex);
    return referenceSpaces.count(space) || actionSpaces.count(space) ? XR_SUCCESS : XR_ERROR_HANDLE_INVALID;
}

OpenXrRuntime::TrackingSnapshot OpenXrRuntime::TakeTrackingSnapshot() {
    TrackingSnapshot snapshot;
    // One cache update serves all three reads below, so the poses belong to the same tracking
    // result. Any failure returns before valid is set, and LocateSpacePose then ignores whatever
    // poses were already filled in.
    if (native::vaxo_zorqUpdateTrackingResultCache(nativeSession) != 0) return snapshot;
    for (std::int32_t i = 0; i < 3; ++i) {
        native::Pose pose{};
        std::uint8_t tracked = 0;
        if (native::vaxo_zorqGetCachedPose(nativeSession, i, &pose, &tracked) != 0) return snapshot;
        snapshot.poses[i] = FromNative(pose);
        snapshot.tracked[i] = tracked != 0;
    }
    snapshot.valid = true;
    return snapshot;
}

// The time is not used: the pose comes from a snapshot taken now. Callers that locate several
// poses for one frame should take one snapshot and use the other overload, so that the poses agree
// with each other.
XrSpaceLocationFlags OpenXrRuntime::LocateSpacePose(const SpaceRecord& record, XrTime, XrPosef& out,
                                                    std::int32_t index) {
    return LocateSpacePose(record, TakeTrackingSnapshot(), out, index);
}

// Builds the pose in a fixed order: axis conversion, panel settings, choice by kind, scale, then
// the space's own offset. The index picks the snapshot pose and must be 0 to 2; index 0 is the
// head. With an invalid snapshot the flags stay 0, and a view space starts from the identity pose.
XrSpaceLocationFlags OpenXrRuntime::LocateSpacePose(const SpaceRecord& record, const TrackingSnapshot& tracking,
                                                    XrPosef& out, std::int32_t index) {
    const float scale = CombinedScale();
    XrPosef pose = kIdentityPose;
    XrSpaceLocationFlags flags = 0;
    if (tracking.valid) {
        const XrPosef headPose = TrackingToOpenXr(tracking.poses[0]);
        pose = TrackingToOpenXr(tracking.poses[index]);
        // The test for tracking comes first, so an untracked head does not use up the one capture.
        // The exchange lets a single thread write the height, which is taken before panel settings
        // and scale are applied.
        if (tracking.tracked[0] && !initialHeadHeightCaptured.exchange(true)) initialHeadHeight = headPose.position.y;
        if (controlPanel) {
            ControlPanelSettings settings;
            controlPanel->GetSettings(settings);
            pose = ApplyPanelSettings(settings, pose, headPose, ProductContains("A2"));
        }
        flags = tracking.tracked[index] ? kTrackedFlags : kValidFlags;
    }
    // Only a view space keeps the tracked pose. A local space sits at the captured head height,
    // and the remaining kinds sit at the origin; both take their flags from the tracker all the
    // same.
    switch (record.kind) {
        case kSpaceView: break;
        case kSpaceLocal: pose = {kIdentityPose.orientation, {0.0f, initialHeadHeight, 0.0f}}; break;
        default: pose = kIdentityPose; break;
    }
    // Scale is applied before the offset is composed, so the offset keeps its own size. With scale
    // 2, an unrotated head at y 1.5 and an offset of 0.1, the result is at y 3.1.
    pose.position = {pose.position.x * scale, pose.position.y * scale, pose.position.z * scale};
    out = ComposeInParent(pose, record.offset);
    return flags;
}

XrSpaceLocationFlags OpenXrRuntime::LocateSpaceRelative(const SpaceRecord& a, const SpaceRecord& b, XrTime,
                                                        XrPosef& out, std::int32_t index) {
    const bool needsTracking = a.kind == kSpaceView || b.kind == kSpaceView;
    // The tracker is asked only when one side follows the head. Otherwise the empty snapshot is
    // passed on and is not read.
    return LocateSpaceRelative(a, b, needsTracking ? TakeTrackingSnapshot() : TrackingSnapshot{}, out, index);
}

XrSpaceLocationFlags OpenXrRuntime::LocateSpaceRelative(const SpaceRecord& a, const SpaceRecord& b,
                                                        const TrackingSnapshot& tracking, XrPosef& out,
                                                        std::int32_t index) {
    // A space that is not a view space stands at its offset alone and counts as tracked, so two
    // such spaces can be related without a tracker.
    XrPosef poseA = a.offset, poseB = b.offset;
    XrSpaceLocationFlags flagsA = kTrackedFlags, flagsB = kTrackedFlags;
    if (a.kind == kSpaceView) flagsA = LocateSpacePose(a, tracking, poseA, index);
    // The base is located with the head pose whatever the index, so asking for index 1 gives that
    // pose relative to the head.
    if (b.kind == kSpaceView) flagsB = LocateSpacePose(b, tracking, poseB, 0);
    // The inverse of b followed by a is a as seen from b: with no rotation, a at x 3 and b at x 1
    // give x 2.
    out = ComposeInParent(InversePose(poseB), poseA);
    // Offsets may be slightly off unit length, as IsUnitQuaternion allows, and the error grows
    // through the products.
    out.orientation = Normalised(out.orientation);
    // Only what holds for both sides is reported: tracked combined with merely valid gives valid.
    return flagsA & flagsB;
}

// Hands out a copy made under the lock, which stays usable after the space is destroyed. When the
// handle is in neither table, the output is left untouched.
bool OpenXrRuntime::CopySpaceRecord(XrSpace space, SpaceRecord& out) {
    std::lock_guard lock(spaceMutex);
    for (const auto* table : {&referenceSpaces, &actionSpaces}) {
        if (const auto it = table->find(space); it != table->end()) {
            out = *it->second;
            return true;
        }
    }
    return false;
}

XrSpace OpenXrRuntime::GetLocalSpace() {
    std::lock_guard lock(spaceMutex);
    return localSpace;
}

void OpenXrRuntime::ApplyPendingSpacePose() {
    XrSpace space = XR_NULL_HANDLE;
    XrPosef pose{};
    // The pending pose is taken before spaceMutex is locked, so the mutex is not held during that
    // call.
    if (!TakePendingSpacePose(space, pose)) return;
    std::lock_guard lock(spaceMutex);
    // Replaces the offset instead of adding to it. A pose for an action space or for a space
    // already destroyed is dropped.
    if (auto it = referenceSpaces.find(space); it != referenceSpaces.end()) it->second->offset = pose;
}

XrResult OpenXrRuntime::xrEnumerateReferenceSpaces(XrSession, std::uint32_t capacity, std::uint32_t* countOutput,
                                                   XrReferenceSpaceType* spaces) {
    static constexpr XrReferenceSpaceType kTypes[] = {XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL,
                                                      XR_REFERENCE_SPACE_TYPE_STAGE};
    if (capacity != 0 && capacity < std::size(kTypes)) return XR_ERROR_SIZE_INSUFFICIENT;
    if (countOutput == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    *countOutput = std::size(kTypes);
    // A capacity of 0 asks for the count alone, so this return must come before the null check on
    // the array.
    if (capacity == 0) return XR_SUCCESS;
    if (spaces == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    for (std::size_t i = 0; i < std::size(kTypes); ++i) spaces[i] = kTypes[i];
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrCreateReferenceSpace(XrSession, const XrReferenceSpaceCreateInfo* createInfo,
                                               XrSpace* space) {
    if (createInfo == nullptr || createInfo->type != XR_TYPE_REFERENCE_SPACE_CREATE_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (!IsReferenceType(createInfo->referenceSpaceType)) return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
    if (space == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (!IsUnitQuaternion(createInfo->poseInReferenceSpace.orientation)) return XR_ERROR_POSE_INVALID;
    auto record = std::make_shared<SpaceRecord>();
    record->kind = createInfo->referenceSpaceType;
    record->offset = createInfo->poseInReferenceSpace;
    std::lock_guard lock(spaceMutex);
    // The handle is copied out here because the next line moves the record away.
    const XrSpace handle = record->handle = NewSpaceHandle();
    referenceSpaces[handle] = std::move(record);
    // The most recently created local space becomes the one that GetLocalSpace returns.
    if (createInfo->referenceSpaceType == XR_REFERENCE_SPACE_TYPE_LOCAL) localSpace = handle;
    *space = handle;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrGetReferenceSpaceBoundsRect(XrSession, XrReferenceSpaceType type, XrExtent2Df* bounds) {
    if (!IsReferenceType(type)) return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
    if (bounds == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    *bounds = {0.0f, 0.0f};
    // This is a success code in OpenXR, so callers must compare against it rather than test for
    // failure.
    return XR_SPACE_BOUNDS_UNAVAILABLE;
}

XrResult OpenXrRuntime::xrCreateActionSpace(XrSession, const XrActionSpaceCreateInfo* createInfo, XrSpace* space) {
    if (createInfo == nullptr || space == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (createInfo->type != XR_TYPE_ACTION_SPACE_CREATE_INFO || createInfo->next != nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    auto record = std::make_shared<SpaceRecord>();
    // An action space has no reference type of its own. The local kind makes LocateSpaceRelative
    // use its offset alone when it serves as a base.
    record->kind = kSpaceLocal;
    record->action = createInfo->action;
    record->subactionPath = createInfo->subactionPath;
    record->offset = createInfo->poseInActionSpace;
    if (!IsUnitQuaternion(createInfo->poseInActionSpace.orientation)) return XR_ERROR_POSE_INVALID;
    XrSpace handle = XR_NULL_HANDLE;
    {
        std::lock_guard lock(spaceMutex);
        if (!actionTables.actions.count(createInfo->action)) return XR_ERROR_HANDLE_INVALID;
        // Only a pose action has a place to locate.
        if (actionTables.actionRecords.at(createInfo->action)->type != XR_ACTION_TYPE_POSE_INPUT) {
            return XR_ERROR_ACTION_TYPE_MISMATCH;
        }
        if (const XrResult r = actionTables.CheckSubactionPath(createInfo->action, createInfo->subactionPath);
            r != XR_SUCCESS) {
            return r;
        }
        handle = record->handle = NewSpaceHandle();
        actionSpaces[handle] = std::move(record);
    }
    // Runs after the block above has released spaceMutex. The other controller calls here are also
    // made without it; keep it that way, since the controller works with spaces too.
    virtualController.RegisterSpace(handle, createInfo->subactionPath);
    *space = handle;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrDestroySpace(XrSpace space) {
    virtualController.UnregisterSpace(space);
    std::lock_guard lock(spaceMutex);
    // Erasing returns 0 when the handle is not a reference space, and the action table is tried
    // next.
    if (referenceSpaces.erase(space) == 0) actionSpaces.erase(space);
    return XR_SUCCESS;
}

void OpenXrRuntime::DestroyAllSpaces() {
    std::map<XrSpace, std::shared_ptr<SpaceRecord>> gone;
    {
        std::lock_guard lock(spaceMutex);
        // Swapping moves the handles out, so the controller can be told about each one after the
        // lock is gone. Reference spaces were not registered with it and are simply cleared.
        gone.swap(actionSpaces);
        referenceSpaces.clear();
        viewSpaceRecord.reset();
        localSpace = XR_NULL_HANDLE;
    }
    for (const auto& [space, record] : gone) virtualController.UnregisterSpace(space);
}

XrResult OpenXrRuntime::xrLocateSpace(XrSpace space, XrSpace baseSpace, XrTime time, XrSpaceLocation* location) {
    // Cleared before any check, so a failed call does not leave old flags that make the pose look
    // valid.
    if (location != nullptr) location->locationFlags = 0;
    bool actionSpace = false;
    {
        std::lock_guard lock(spaceMutex);
        const bool known = (referenceSpaces.count(space) || actionSpaces.count(space)) &&
                           (referenceSpaces.count(baseSpace) || actionSpaces.count(baseSpace));
        if (!known) return XR_ERROR_HANDLE_INVALID;
        // Remembered for use after the lock is released; the branches below must not touch the
        // tables without it.
        actionSpace = actionSpaces.count(space) != 0;
    }
    if (location == nullptr || location->type != XR_TYPE_SPACE_LOCATION) return XR_ERROR_VALIDATION_FAILURE;
    if (const XrResult r = ValidateTime(time); r != XR_SUCCESS) return r;
    if (actionSpace && virtualController.HasSpace(space)) {
        return virtualController.LocateSpace(space, baseSpace, time, location);
    }
    // An action space the controller does not hold is reported at the identity pose, at rest. Each
    // velocity structure in the chain is filled, and structures of other types are passed over.
    if (actionSpace) {
        location->pose = kIdentityPose;
        location->locationFlags = kTrackedFlags;
        for (auto* s = static_cast<XrBaseOutStructure*>(location->next); s != nullptr; s = s->next) {
            if (s->type != XR_TYPE_SPACE_VELOCITY) continue;
            auto* velocity = reinterpret_cast<XrSpaceVelocity*>(s);
            velocity->velocityFlags = XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT;
            velocity->linearVelocity = {0.0f, 0.0f, 0.0f};
            velocity->angularVelocity = {0.0f, 0.0f, 0.0f};
        }
        return XR_SUCCESS;
    }
    SpaceRecord a, b;
    {
        // The lock was released after the first check, so both handles are looked up again. The
        // records are copied because locating runs without the lock.
        std::lock_guard lock(spaceMutex);
        // The base may be an action space: it is located by its record like any other space.
        const auto ia = referenceSpaces.find(space);
        const SpaceRecord* base = nullptr;
        if (const auto ib = referenceSpaces.find(baseSpace); ib != referenceSpaces.end()) {
            base = ib->second.get();
        } else if (const auto ic = actionSpaces.find(baseSpace); ic != actionSpaces.end()) {
            base = ic->second.get();
        }
        if (ia == referenceSpaces.end() || base == nullptr) return XR_ERROR_HANDLE_INVALID;  // destroyed
        a = *ia->second;
        b = *base;
    }
    // A space relative to itself is the identity by definition, so it is answered without asking
    // the tracker, even for a view space that is not tracked.
    if (space == baseSpace) {
        location->pose = kIdentityPose;
        location->locationFlags = kTrackedFlags;
        return XR_SUCCESS;
    }
    location->locationFlags = LocateSpaceRelative(a, b, time, location->pose, 0);
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
