// Instance, system and graphics-requirements operations.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "openxr_zkt/openxr_runtime.hpp"
#include "platform/os/executable_path.hpp"
#include "session/settings_api.hpp"

namespace vaxo::openxr {
namespace {

constexpr XrVersion kRuntimeVersion = XR_MAKE_VERSION(1, 0, 40);
constexpr const char* kRuntimeName = "Vaxo_Orvane_OpenXrRuntime";
constexpr const char* kSystemName = "VaxoZKT System";
constexpr std::uint32_t kVendorId = 0x0BADFACE;
constexpr std::uint32_t kMaxLayerCount = 16;
// Direct3D puts the major and minor level in the top two hex digits: 0xb100 is 11.1 and 0xc100 is
// 12.1.
constexpr std::int32_t kFeatureLevel11_1 = 0xb100;
constexpr std::int32_t kFeatureLevel12_1 = 0xc100;
// Upper bound for the image count that xrCreateInstance settles on.
constexpr std::int32_t kMaxSwapchainImages = 3;

// Text longer than the field is cut, and the result still ends in a null character. Passing the
// text as an argument, not as the format, keeps a percent sign in it literal.
void CopyText(char* out, std::size_t capacity, const std::string& text) {
    std::snprintf(out, capacity, "%s", text.c_str());
}

// Applications known to work only with a single swapchain image.
bool WantsSingleImage(const std::string& applicationName) {
    // The match is case-sensitive and may sit anywhere in the name, so "VRED Pro" matches and
    // "vred" does not.
    return !applicationName.empty() &&
           (applicationName.find("VRED") != std::string::npos || applicationName.find("FS2020") != std::string::npos);
}

}  // namespace

XrResult OpenXrRuntime::xrEnumerateApiLayerProperties(std::uint32_t, std::uint32_t* countOutput,
                                                      XrApiLayerProperties*) {
    if (countOutput != nullptr) *countOutput = 0;
    return XR_SUCCESS;
}

// Serves OpenXR's two-call pattern: capacity 0 asks for the count, and a second call with enough
// room fills the array.
XrResult OpenXrRuntime::xrEnumerateInstanceExtensionProperties(const char*, std::uint32_t capacity,
                                                               std::uint32_t* countOutput,
                                                               XrExtensionProperties* properties) {
    const auto count = static_cast<std::uint32_t>(supportedExtensions.size());
    if (capacity != 0 && capacity < count) return XR_ERROR_SIZE_INSUFFICIENT;
    if (countOutput == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    *countOutput = count;
    if (capacity == 0 || properties == nullptr) return XR_SUCCESS;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The caller must set the type of each element beforehand. Entries ahead of a wrong one
        // have already been filled when the call fails.
        if (properties[i].type != XR_TYPE_EXTENSION_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
        CopyText(properties[i].extensionName, XR_MAX_EXTENSION_NAME_SIZE, supportedExtensions[i].name);
        properties[i].extensionVersion = supportedExtensions[i].version;
    }
    return XR_SUCCESS;
}

// The handle given out is this runtime object itself, which is why a second instance is refused
// while one exists. The steps check the version, enable the extensions, choose where the image
// count comes from and copy the names.
XrResult OpenXrRuntime::xrCreateInstance(const XrInstanceCreateInfo* createInfo, XrInstance* instance) {
    if (instanceCreated) return XR_ERROR_LIMIT_REACHED;
    if (createInfo == nullptr || instance == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    const XrVersion apiVersion = createInfo->applicationInfo.apiVersion;
    // The patch number is ignored: any 1.0.x passes, while 1.1 is refused.
    if (XR_VERSION_MAJOR(apiVersion) != 1 || XR_VERSION_MINOR(apiVersion) != 0) return XR_ERROR_API_VERSION_UNSUPPORTED;
    for (std::uint32_t i = 0; i < createInfo->enabledExtensionCount; ++i) {
        const char* name = createInfo->enabledExtensionNames[i];
        bool found = false;
        for (const SupportedExtension& extension : supportedExtensions) {
            // A null name matches nothing and so ends as an extension that is not present.
            if (name != nullptr && std::strcmp(extension.name, name) == 0) found = true;
        }
        if (!found) return XR_ERROR_EXTENSION_NOT_PRESENT;
        EnableExtension(name);
    }
    const std::string executable = platform::currentExecutablePath().filename().string();
    // The starting 3 does not reach the swapchains when the read fails, because the control panel
    // then supplies the count.
    std::int32_t bridgeValue = 3;
    const bool bridgeRead = zorq::viewcore::GetOpenxrBridgeDisabledAndNumBuffsers(nativeSession, &bridgeValue) == 0;
    // Without a bridge value the control panel comes up and decides the buffer count.
    if (!bridgeRead || bridgeValue == 0) controlPanel = std::make_unique<ControlPanel>(executable);
    lastForce90Value = false;
    // The name fields are fixed-size arrays that may lack a terminator; strnlen keeps the copy
    // inside them.
    engineName.assign(createInfo->applicationInfo.engineName,
                      strnlen(createInfo->applicationInfo.engineName, XR_MAX_ENGINE_NAME_SIZE));
    applicationName.assign(createInfo->applicationInfo.applicationName,
                           strnlen(createInfo->applicationInfo.applicationName, XR_MAX_APPLICATION_NAME_SIZE));
    // This choice comes before the panel and the bridge value, so neither can raise the count for
    // these applications.
    if (WantsSingleImage(applicationName)) {
        swapchainImageCount = 1;
    } else {
        ControlPanelSettings settings;
        if (controlPanel) controlPanel->GetSettings(settings);
        // The count comes from a profile file or the bridge file: anything outside what the
        // panel offers would make image-less or enormous swapchains.
        swapchainImageCount = std::clamp(controlPanel ? settings.numBuffers : bridgeValue, 1, kMaxSwapchainImages);
    }
    *instance = reinterpret_cast<XrInstance>(this);
    // Set last, so an attempt that failed above does not block the next one with
    // XR_ERROR_LIMIT_REACHED.
    instanceCreated = true;
    return XR_SUCCESS;
}

// The session goes first, while the state it depends on is still there. With systemId back at 0,
// the calls that need a system answer XR_ERROR_SYSTEM_INVALID until xrGetSystem runs again.
XrResult OpenXrRuntime::xrDestroyInstance(XrInstance) {
    if (sessionHandleCopy != XR_NULL_HANDLE) xrDestroySession(sessionHandleCopy);
    ResetSessionState();
    systemId = 0;
    controlPanel.reset();
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrGetInstanceProperties(XrInstance, XrInstanceProperties* properties) {
    if (properties == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    properties->runtimeVersion = kRuntimeVersion;
    CopyText(properties->runtimeName, XR_MAX_RUNTIME_NAME_SIZE, kRuntimeName);
    return XR_SUCCESS;
}

// There is one system, with id 1, and it is a head-mounted display. Later calls test both
// systemAcquired and the stored id, so an application has to come through here first.
XrResult OpenXrRuntime::xrGetSystem(XrInstance, const XrSystemGetInfo* getInfo, XrSystemId* id) {
    if (getInfo == nullptr || id == nullptr || getInfo->type != XR_TYPE_SYSTEM_GET_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (getInfo->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
    systemAcquired = true;
    systemId = 1;
    *id = 1;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrGetSystemProperties(XrInstance, XrSystemId id, XrSystemProperties* properties) {
    if (const XrResult r = CheckSystem(id); r != XR_SUCCESS) return r;
    if (properties == nullptr || properties->type != XR_TYPE_SYSTEM_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
    properties->systemId = systemId;
    properties->vendorId = kVendorId;
    CopyText(properties->systemName, XR_MAX_SYSTEM_NAME_SIZE, kSystemName);
    properties->graphicsProperties.maxSwapchainImageHeight = 2160;
    // The width depends on the display and the height does not: 1080 x 2160 on a B1 display, 3840
    // x 2160 on others.
    properties->graphicsProperties.maxSwapchainImageWidth = IsB1Display() ? 1080 : 3840;
    properties->graphicsProperties.maxLayerCount = kMaxLayerCount;
    properties->trackingProperties.orientationTracking = XR_TRUE;
    properties->trackingProperties.positionTracking = XR_TRUE;
    return XR_SUCCESS;
}

// Mono gets its own code, as a view configuration that OpenXR knows but this runtime does not
// offer; other unsupported values count as invalid arguments. The one blend mode is reported
// whatever the capacity, and written if there is room for it.
XrResult OpenXrRuntime::xrEnumerateEnvironmentBlendModes(XrInstance, XrSystemId id, XrViewConfigurationType type,
                                                         std::uint32_t capacity, std::uint32_t* countOutput,
                                                         XrEnvironmentBlendMode* modes) {
    if (!systemAcquired || systemId != 1 || id != 1) return XR_ERROR_SYSTEM_INVALID;
    if (type == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    if (!IsViewConfigurationSupported(type)) return XR_ERROR_VALIDATION_FAILURE;
    if (countOutput == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    *countOutput = 1;
    if (capacity != 0 && modes != nullptr) modes[0] = blendModes[0];
    return XR_SUCCESS;
}

namespace {

// Shared by Direct3D 11 and 12, whose requirements go through the same structure pointer; the type
// argument tells them apart, so a Direct3D 12 structure passed to the Direct3D 11 call fails
// validation.
XrResult D3DRequirements(OpenXrRuntime& runtime, bool enabled, XrStructureType type,
                         std::int32_t featureLevel, GraphicsRequirementsD3D11* requirements) {
    if (!enabled) return XR_ERROR_FUNCTION_UNSUPPORTED;
    if (!runtime.systemAcquired || runtime.systemId != 1) return XR_ERROR_SYSTEM_INVALID;
    // A chained structure is refused rather than skipped.
    if (requirements == nullptr || requirements->type != type || requirements->next != nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // The platform's Direct3D has one adapter, identified as 0.
    requirements->adapterLuid = {0, 0};
    requirements->minFeatureLevel = featureLevel;
    // OpenXR has applications query the requirements before they create a session. The flag
    // records that this happened, and a failed query leaves it as it was.
    runtime.graphicsRequirementsQueried = true;
    return XR_SUCCESS;
}

}  // namespace

XrResult OpenXrRuntime::xrGetD3D11GraphicsRequirementsKHR(XrInstance, XrSystemId,
                                                          GraphicsRequirementsD3D11* requirements) {
    return D3DRequirements(*this, d3d11Enabled, XR_TYPE_GRAPHICS_REQUIREMENTS_D3D11_KHR, kFeatureLevel11_1,
                           requirements);
}

XrResult OpenXrRuntime::xrGetD3D12GraphicsRequirementsKHR(XrInstance, XrSystemId,
                                                          GraphicsRequirementsD3D12* requirements) {
    return D3DRequirements(*this, d3d12Enabled, XR_TYPE_GRAPHICS_REQUIREMENTS_D3D12_KHR, kFeatureLevel12_1,
                           requirements);
}

// Serves GLX and EGL applications alike, so either extension is enough. The system id argument is
// not looked at; the stored one decides.
XrResult OpenXrRuntime::xrGetOpenGLGraphicsRequirementsKHR(XrInstance, XrSystemId,
                                                           XrGraphicsRequirementsOpenGLKHR* requirements) {
    if (!openglEnabled && !eglEnabled) return XR_ERROR_FUNCTION_UNSUPPORTED;
    if (!systemAcquired || systemId != 1) return XR_ERROR_SYSTEM_INVALID;
    if (requirements == nullptr || requirements->type != XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // The runtime's own context in the application's share group reads images with GL 4.5.
    requirements->minApiVersionSupported = XR_MAKE_VERSION(4, 5, 0);
    requirements->maxApiVersionSupported = XR_MAKE_VERSION(4, 6, 0);
    graphicsRequirementsQueried = true;
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
