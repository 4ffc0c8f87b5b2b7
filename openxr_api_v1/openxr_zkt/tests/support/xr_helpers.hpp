/*
 * Wraps the first steps of an OpenXR test: making an instance, looking up extension functions,
 * finding the head-mounted system and reading session states. CreateInstance comes first, since
 * the other helpers take its instance. Failures reach the caller as a result code, a null pointer
 * or a failed expectation, and none of them ends the test by itself.
 */
#pragma once
// Small steps the OpenXR tests share, all through the Khronos loader.
#include <gtest/gtest.h>
#include <openxr/openxr.h>

#include <cstring>
#include <string>
#include <vector>

namespace openxr_test {

inline XrResult CreateInstance(XrInstance* instance, const std::vector<const char*>& extensions = {},
                               const char* applicationName = "openxr-test",
                               XrVersion apiVersion = XR_MAKE_VERSION(1, 0, 34)) {
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    // snprintf cuts a name that is too long for the fixed array and still terminates it.
    std::snprintf(info.applicationInfo.applicationName, sizeof info.applicationInfo.applicationName, "%s",
                  applicationName);
    std::snprintf(info.applicationInfo.engineName, sizeof info.applicationInfo.engineName, "%s", "gtest");
    info.applicationInfo.apiVersion = apiVersion;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.enabledExtensionNames = extensions.data();
    return xrCreateInstance(&info, instance);
}

// Function must be the pointer type that belongs to the name, because the cast checks nothing. A
// failed lookup gives null.
template <class Function>
Function Resolve(XrInstance instance, const char* name) {
    PFN_xrVoidFunction function = nullptr;
    if (xrGetInstanceProcAddr(instance, name, &function) != XR_SUCCESS) return nullptr;
    return reinterpret_cast<Function>(function);
}

inline XrSystemId GetHmdSystem(XrInstance instance) {
    XrSystemGetInfo get{XR_TYPE_SYSTEM_GET_INFO};
    get.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    EXPECT_EQ(xrGetSystem(instance, &get, &system), XR_SUCCESS);
    return system;
}

// Session-state events until the queue is empty; other events are left out.
inline std::vector<XrSessionState> DrainStates(XrInstance instance) {
    std::vector<XrSessionState> states;
    // The bound of 64 polls keeps a queue that never runs empty from hanging the test.
    for (int i = 0; i < 64; ++i) {
        // Made anew for each poll, because xrPollEvent overwrites the type that the next call
        // needs to find set.
        XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
        // An empty queue answers XR_EVENT_UNAVAILABLE, which is not XR_SUCCESS, so it ends the
        // loop just as an error does.
        if (xrPollEvent(instance, &event) != XR_SUCCESS) break;
        if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
            states.push_back(reinterpret_cast<XrEventDataSessionStateChanged&>(event).state);
        }
    }
    return states;
}

}  // namespace openxr_test
