#pragma once
// The native session functions of the runtime library that the wrapper resolves, in slot
// order; each is exported as "vaxo_zorq" followed by its name. The last one stands apart only
// so that a test runtime can leave it out.
#define CFGBRIDGE_RUNTIME_FUNCTIONS_BUT_LAST(X)                                                   \
    X(GetDeviceNum) X(EnumerateDevices) X(SetDebugLogCallback) X(CreateSession) X(DestroySession) \
    X(BeginSession) X(EndSession) X(GetSessionState) X(UpdateTrackingResultCache) X(GetCachedPose) \
    X(GetProjection) X(SubmitD3d11) X(SubmitD3d12) X(SubmitOpengl) X(SubmitMultiPassD3d11)        \
    X(SubmitMultiPassD3d12) X(SubmitMultiPassOpengl) X(EnableStereo) X(SetColorSpace)             \
    X(GetTargetMonitorRectangle) X(GetDisplaySpec) X(GetXrSystemError) X(GetXrSystemErrorNum)
#define CFGBRIDGE_RUNTIME_FUNCTIONS(X) CFGBRIDGE_RUNTIME_FUNCTIONS_BUT_LAST(X) X(GetXrSystemErrorList)
