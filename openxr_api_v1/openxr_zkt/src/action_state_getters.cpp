// The four state getters: they return what the last xrSyncActions stored and never sample.
#include "openxr_zkt/openxr_runtime.hpp"

namespace vaxo::openxr {
namespace {

// Each public getter is one instantiation of GetState, which checks both structures, has
// ReadActionState look the value up, and leaves the WriteValue overload for the state type to fill
// the caller's structure. The value is copied out under spaceMutex, so the lock is already
// released when the application's memory is written. When a check or the lookup fails, that
// structure stays as the caller passed it.
template <class State>
void WriteChange(const ActionValue& v, State& s) {
    s.changedSinceLastSync = v.changedSinceLastSync;
    s.lastChangeTime = v.lastChangeTime;
    s.isActive = v.isActive;
}

// The value is held as a number even for boolean actions: an x of 0.25 reads as true, 0 as false.
void WriteValue(const ActionValue& v, XrActionStateBoolean& s) {
    s.currentState = v.x != 0.0f;
    WriteChange(v, s);
}
void WriteValue(const ActionValue& v, XrActionStateFloat& s) {
    s.currentState = v.x;
    WriteChange(v, s);
}
void WriteValue(const ActionValue& v, XrActionStateVector2f& s) {
    s.currentState = {v.x, v.y};
    WriteChange(v, s);
}
// A pose state has no value or change fields to fill; the pose itself comes from locating an
// action space.
void WriteValue(const ActionValue& v, XrActionStatePose& s) { s.isActive = v.isActive; }

template <XrStructureType kStructure, XrActionType kAction, class State>
XrResult GetState(OpenXrRuntime& runtime, const XrActionStateGetInfo* info, State* state) {
    if (info == nullptr || info->type != XR_TYPE_ACTION_STATE_GET_INFO) return XR_ERROR_VALIDATION_FAILURE;
    if (state == nullptr || state->type != kStructure) return XR_ERROR_VALIDATION_FAILURE;
    ActionValue value;
    if (const XrResult r = runtime.ReadActionState(info, kAction, value); r != XR_SUCCESS) return r;
    WriteValue(value, *state);
    return XR_SUCCESS;
}

}  // namespace

XrResult OpenXrRuntime::ReadActionState(const XrActionStateGetInfo* info, XrActionType type, ActionValue& out) {
    // xrSyncActions rewrites the tables under this same mutex, so a getter sees the states from
    // before or after a sync, not a mixture.
    std::lock_guard lock(spaceMutex);
    const ActionTables& t = actionTables;
    // The order of the checks decides which error is reported: an unattached action of the wrong
    // type gives XR_ERROR_ACTIONSET_NOT_ATTACHED, not the type mismatch.
    if (!t.actions.count(info->action)) return XR_ERROR_HANDLE_INVALID;
    if (!t.IsAttached(info->action)) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    if (t.actionRecords.at(info->action)->type != type) return XR_ERROR_ACTION_TYPE_MISMATCH;
    if (const XrResult r = t.CheckSubactionPath(info->action, info->subactionPath); r != XR_SUCCESS) return r;
    // A subaction path with a stored state of its own gets that one; otherwise the lookup falls
    // through to the state of the action as a whole.
    if (info->subactionPath != XR_NULL_PATH) {
        if (const auto found = t.subactionStates.find({info->action, info->subactionPath});
            found != t.subactionStates.end()) {
            out = found->second.current;
            return XR_SUCCESS;
        }
    }
    const auto level = t.actionStates.find(info->action);
    if (level == t.actionStates.end()) return XR_ERROR_ACTION_TYPE_MISMATCH;
    out = level->second.current;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrGetActionStateBoolean(XrSession, const XrActionStateGetInfo* info,
                                                XrActionStateBoolean* state) {
    return GetState<XR_TYPE_ACTION_STATE_BOOLEAN, XR_ACTION_TYPE_BOOLEAN_INPUT>(*this, info, state);
}

XrResult OpenXrRuntime::xrGetActionStateFloat(XrSession, const XrActionStateGetInfo* info, XrActionStateFloat* state) {
    return GetState<XR_TYPE_ACTION_STATE_FLOAT, XR_ACTION_TYPE_FLOAT_INPUT>(*this, info, state);
}

XrResult OpenXrRuntime::xrGetActionStateVector2f(XrSession, const XrActionStateGetInfo* info,
                                                 XrActionStateVector2f* state) {
    return GetState<XR_TYPE_ACTION_STATE_VECTOR2F, XR_ACTION_TYPE_VECTOR2F_INPUT>(*this, info, state);
}

XrResult OpenXrRuntime::xrGetActionStatePose(XrSession, const XrActionStateGetInfo* info, XrActionStatePose* state) {
    return GetState<XR_TYPE_ACTION_STATE_POSE, XR_ACTION_TYPE_POSE_INPUT>(*this, info, state);
}

}  // namespace vaxo::openxr
