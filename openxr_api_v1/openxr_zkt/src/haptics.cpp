// xrApplyHapticFeedback and xrStopHapticFeedback. Rumble goes only to a game pad's motors, and
// this platform reads no game pad: once an action passes the checks there is no motor to run
// or stop, and both calls succeed.
#include "openxr_zkt/openxr_runtime.hpp"

namespace vaxo::openxr {

XrResult OpenXrRuntime::CheckHapticAction(const XrHapticActionInfo* info) {
    if (const XrResult r = CheckSession(); r != XR_SUCCESS) return r;
    if (info == nullptr || info->type != XR_TYPE_HAPTIC_ACTION_INFO) return XR_ERROR_VALIDATION_FAILURE;
    {
        std::lock_guard lock(spaceMutex);
        const ActionTables& t = actionTables;
        if (!t.actions.count(info->action)) return XR_ERROR_HANDLE_INVALID;
        if (t.actionRecords.at(info->action)->type != XR_ACTION_TYPE_VIBRATION_OUTPUT) {
            return XR_ERROR_ACTION_TYPE_MISMATCH;
        }
        if (!t.IsAttached(info->action)) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    }
    {
        std::lock_guard lock(stateMutex);
        if (sessionState != kStateFocused) return XR_SESSION_NOT_FOCUSED;
    }
    std::lock_guard lock(spaceMutex);
    if (const XrResult r = actionTables.CheckSubactionPath(info->action, info->subactionPath); r != XR_SUCCESS) {
        return r;
    }
    return actionTables.actionStates.count(info->action) ? XR_SUCCESS : XR_ERROR_ACTION_TYPE_MISMATCH;
}

XrResult OpenXrRuntime::xrApplyHapticFeedback(XrSession, const XrHapticActionInfo* info, const XrHapticBaseHeader*) {
    return CheckHapticAction(info);
}

XrResult OpenXrRuntime::xrStopHapticFeedback(XrSession, const XrHapticActionInfo* info) {
    return CheckHapticAction(info);
}

}  // namespace vaxo::openxr
