// Slots whose implementation is still to come answer that they are not offered yet.
#include "openxr_zkt/openxr_runtime.hpp"

namespace vaxo::openxr {

// The output path is not written, so a caller must look at the result before using it.
XrResult OpenXrRuntime::xrStringToPath(XrInstance, const char*, XrPath*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
// The count output stays untouched as well: the usual first call with capacity 0 learns no buffer
// size here.
XrResult OpenXrRuntime::xrPathToString(XrInstance, XrPath, uint32_t, uint32_t*, char*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
// No handle is produced, so there is nothing for xrDestroyActionSet to release.
XrResult OpenXrRuntime::xrCreateActionSet(XrInstance, const XrActionSetCreateInfo*, XrActionSet*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrDestroyActionSet(XrActionSet) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrCreateAction(XrActionSet, const XrActionCreateInfo*, XrAction*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
// The handle is not inspected; even a null one gets the same answer.
XrResult OpenXrRuntime::xrDestroyAction(XrAction) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrSuggestInteractionProfileBindings(XrInstance, const XrInteractionProfileSuggestedBinding*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
// Nothing is recorded as attached, and a repeated call gets the same answer as the first.
XrResult OpenXrRuntime::xrAttachSessionActionSets(XrSession, const XrSessionActionSetsAttachInfo*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrGetCurrentInteractionProfile(XrSession, XrPath, XrInteractionProfileState*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrGetActionStateBoolean(XrSession, const XrActionStateGetInfo*, XrActionStateBoolean*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrGetActionStateFloat(XrSession, const XrActionStateGetInfo*, XrActionStateFloat*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrGetActionStateVector2f(XrSession, const XrActionStateGetInfo*, XrActionStateVector2f*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrGetActionStatePose(XrSession, const XrActionStateGetInfo*, XrActionStatePose*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
// This is an error code, unlike XR_SESSION_NOT_FOCUSED, so an application that tests for failure
// sees one at each sync.
XrResult OpenXrRuntime::xrSyncActions(XrSession, const XrActionsSyncInfo*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrEnumerateBoundSourcesForAction(XrSession, const XrBoundSourcesForActionEnumerateInfo*, uint32_t, uint32_t*, XrPath*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrGetInputSourceLocalizedName(XrSession, const XrInputSourceLocalizedNameGetInfo*, uint32_t, uint32_t*, char*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
// haptics.cpp and input_states_pending.cpp define this member too. A program may hold one
// definition of it, so a build can link just one of these files; the same goes for
// xrStopHapticFeedback.
XrResult OpenXrRuntime::xrApplyHapticFeedback(XrSession, const XrHapticActionInfo*, const XrHapticBaseHeader*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrStopHapticFeedback(XrSession, const XrHapticActionInfo*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }

}  // namespace vaxo::openxr
