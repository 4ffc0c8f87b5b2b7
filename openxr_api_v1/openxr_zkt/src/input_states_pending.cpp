// Action states, input sampling and haptics are not offered yet: these slots say so.
#include "openxr_zkt/openxr_runtime.hpp"

namespace vaxo::openxr {

// The state structure is left as the caller filled it, so its isActive field says nothing after
// this call.
XrResult OpenXrRuntime::xrGetActionStateBoolean(XrSession, const XrActionStateGetInfo*, XrActionStateBoolean*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrGetActionStateFloat(XrSession, const XrActionStateGetInfo*, XrActionStateFloat*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrGetActionStateVector2f(XrSession, const XrActionStateGetInfo*, XrActionStateVector2f*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrGetActionStatePose(XrSession, const XrActionStateGetInfo*, XrActionStatePose*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
// Like the other slots here, this one is also defined in input_pending.cpp. The two files are
// alternatives for one build, and a slot that gets a real implementation has to leave both.
XrResult OpenXrRuntime::xrSyncActions(XrSession, const XrActionsSyncInfo*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrApplyHapticFeedback(XrSession, const XrHapticActionInfo*, const XrHapticBaseHeader*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
XrResult OpenXrRuntime::xrStopHapticFeedback(XrSession, const XrHapticActionInfo*) { return XR_ERROR_FUNCTION_UNSUPPORTED; }

}  // namespace vaxo::openxr
