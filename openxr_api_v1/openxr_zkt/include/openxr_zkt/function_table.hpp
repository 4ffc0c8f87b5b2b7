/*
 * Keeps one list of functions from which the runtime's other tables are generated by the
 * preprocessor, so that names, signatures and gates can't drift apart. A user passes a macro as X,
 * and each row expands to whatever that macro makes of its name, pointer type and gate. OpenXrApi
 * expands the operations into pure virtual methods, and the name array below expands the full list
 * into strings with gates. Row order is therefore part of the contract: moving a row moves both
 * the declaration and the array entry.
 */
#pragma once
// The OpenXR functions this runtime offers, in the order of the virtual slots of OpenXrApi
// (slot 1 first) and of the name lookup. X(name, function pointer type, extension gate).
#include "openxr_zkt/openxr_headers.hpp"

namespace vaxo::openxr {

// Which extension must be enabled before a function resolves.
enum class ExtensionGate { None, D3D11, D3D12, OpenGL };

}  // namespace vaxo::openxr

// The lookup function stands apart from the operations because OpenXrApi declares it by hand as an
// ordinary virtual, while it turns each operation into a pure one. Use this list where all 58
// functions are wanted and the shorter one where the lookup must be left out. A row added to the
// operations also adds a pure virtual, so a concrete runtime class doesn't compile as an
// instantiable type until it overrides it. Pointer types declared in this project are written
// fully qualified, since the rows may be expanded in any namespace.
#define VAXO_OPENXR_FUNCTIONS(X)                          \
    X(xrGetInstanceProcAddr, PFN_xrGetInstanceProcAddr, None) \
    VAXO_OPENXR_OPERATIONS(X)

// Slots 2 to 58: the operations the runtime object implements.
#define VAXO_OPENXR_OPERATIONS(X)                                                                  \
    X(xrEnumerateApiLayerProperties, PFN_xrEnumerateApiLayerProperties, None)                      \
    X(xrEnumerateInstanceExtensionProperties, PFN_xrEnumerateInstanceExtensionProperties, None)    \
    X(xrCreateInstance, PFN_xrCreateInstance, None)                                                \
    X(xrDestroyInstance, PFN_xrDestroyInstance, None)                                              \
    X(xrGetInstanceProperties, PFN_xrGetInstanceProperties, None)                                  \
    X(xrPollEvent, PFN_xrPollEvent, None)                                                          \
    X(xrResultToString, PFN_xrResultToString, None)                                                \
    X(xrStructureTypeToString, PFN_xrStructureTypeToString, None)                                  \
    X(xrGetSystem, PFN_xrGetSystem, None)                                                          \
    X(xrGetSystemProperties, PFN_xrGetSystemProperties, None)                                      \
    X(xrEnumerateEnvironmentBlendModes, PFN_xrEnumerateEnvironmentBlendModes, None)                \
    X(xrCreateSession, PFN_xrCreateSession, None)                                                  \
    X(xrDestroySession, PFN_xrDestroySession, None)                                                \
    X(xrEnumerateReferenceSpaces, PFN_xrEnumerateReferenceSpaces, None)                            \
    X(xrCreateReferenceSpace, PFN_xrCreateReferenceSpace, None)                                    \
    X(xrGetReferenceSpaceBoundsRect, PFN_xrGetReferenceSpaceBoundsRect, None)                      \
    X(xrCreateActionSpace, PFN_xrCreateActionSpace, None)                                          \
    X(xrLocateSpace, PFN_xrLocateSpace, None)                                                      \
    X(xrDestroySpace, PFN_xrDestroySpace, None)                                                    \
    X(xrEnumerateViewConfigurations, PFN_xrEnumerateViewConfigurations, None)                      \
    X(xrGetViewConfigurationProperties, PFN_xrGetViewConfigurationProperties, None)                \
    X(xrEnumerateViewConfigurationViews, PFN_xrEnumerateViewConfigurationViews, None)              \
    X(xrEnumerateSwapchainFormats, PFN_xrEnumerateSwapchainFormats, None)                          \
    X(xrCreateSwapchain, PFN_xrCreateSwapchain, None)                                              \
    X(xrDestroySwapchain, PFN_xrDestroySwapchain, None)                                            \
    X(xrEnumerateSwapchainImages, PFN_xrEnumerateSwapchainImages, None)                            \
    X(xrAcquireSwapchainImage, PFN_xrAcquireSwapchainImage, None)                                  \
    X(xrWaitSwapchainImage, PFN_xrWaitSwapchainImage, None)                                        \
    X(xrReleaseSwapchainImage, PFN_xrReleaseSwapchainImage, None)                                  \
    X(xrBeginSession, PFN_xrBeginSession, None)                                                    \
    X(xrEndSession, PFN_xrEndSession, None)                                                        \
    X(xrRequestExitSession, PFN_xrRequestExitSession, None)                                        \
    X(xrWaitFrame, PFN_xrWaitFrame, None)                                                          \
    X(xrBeginFrame, PFN_xrBeginFrame, None)                                                        \
    X(xrEndFrame, PFN_xrEndFrame, None)                                                            \
    X(xrLocateViews, PFN_xrLocateViews, None)                                                      \
    X(xrStringToPath, PFN_xrStringToPath, None)                                                    \
    X(xrPathToString, PFN_xrPathToString, None)                                                    \
    X(xrCreateActionSet, PFN_xrCreateActionSet, None)                                              \
    X(xrDestroyActionSet, PFN_xrDestroyActionSet, None)                                            \
    X(xrCreateAction, PFN_xrCreateAction, None)                                                    \
    X(xrDestroyAction, PFN_xrDestroyAction, None)                                                  \
    X(xrSuggestInteractionProfileBindings, PFN_xrSuggestInteractionProfileBindings, None)          \
    X(xrAttachSessionActionSets, PFN_xrAttachSessionActionSets, None)                              \
    X(xrGetCurrentInteractionProfile, PFN_xrGetCurrentInteractionProfile, None)                    \
    X(xrGetActionStateBoolean, PFN_xrGetActionStateBoolean, None)                                  \
    X(xrGetActionStateFloat, PFN_xrGetActionStateFloat, None)                                      \
    X(xrGetActionStateVector2f, PFN_xrGetActionStateVector2f, None)                                \
    X(xrGetActionStatePose, PFN_xrGetActionStatePose, None)                                        \
    X(xrSyncActions, PFN_xrSyncActions, None)                                                      \
    X(xrEnumerateBoundSourcesForAction, PFN_xrEnumerateBoundSourcesForAction, None)                \
    X(xrGetInputSourceLocalizedName, PFN_xrGetInputSourceLocalizedName, None)                      \
    X(xrApplyHapticFeedback, PFN_xrApplyHapticFeedback, None)                                      \
    X(xrStopHapticFeedback, PFN_xrStopHapticFeedback, None)                                        \
    X(xrGetD3D11GraphicsRequirementsKHR, ::vaxo::openxr::PFN_GetD3D11GraphicsRequirements, D3D11)  \
    X(xrGetD3D12GraphicsRequirementsKHR, ::vaxo::openxr::PFN_GetD3D12GraphicsRequirements, D3D12)  \
    X(xrGetOpenGLGraphicsRequirementsKHR, PFN_xrGetOpenGLGraphicsRequirementsKHR, OpenGL)

namespace vaxo::openxr {

// One row of the lookup table. It holds only the name and its gate, not an address, so whoever
// finds a match here still has to obtain the function itself by its position or name.
struct FunctionName {
    // Points to a string literal made from the row's name, so it is never null, needs no freeing
    // and stays valid for the whole process. Compare its characters, not the pointer.
    const char* name;
    // None marks a function that needs no extension. For the last three rows, the graphics
    // requirements calls, a name match alone isn't enough: the gate must also be open on the
    // runtime object, which OpenXrApi::GateOpen answers.
    ExtensionGate gate;
};

// The names in slot order, for the lookup and its tests.
#define VAXO_OPENXR_NAME_ENTRY(name, type, gate) FunctionName{#name, ExtensionGate::gate},
// The index is the slot minus one: xrGetInstanceProcAddr is slot 1 at index 0, xrCreateInstance
// slot 4 at index 3, and the OpenGL requirements call slot 58 at index 57. The entry macro
// stringizes the name, which gives the exact spelling an application asks for, and puts the enum's
// scope before the bare gate word. Its trailing comma separates the rows and is allowed after the
// last one.
inline constexpr FunctionName kFunctionNames[] = {VAXO_OPENXR_FUNCTIONS(VAXO_OPENXR_NAME_ENTRY)};
#undef VAXO_OPENXR_NAME_ENTRY

}  // namespace vaxo::openxr
