#pragma once
// The name of the runtime that the Khronos loader finds, through an instance made for the
// question; empty when no instance can be made.
#include <openxr/openxr.h>

#include <string>

#include "xr_helpers.hpp"

namespace regclaim_test {

inline std::string LoaderRuntimeName() {
    XrInstance instance = XR_NULL_HANDLE;
    if (openxr_test::CreateInstance(&instance) != XR_SUCCESS) return {};
    XrInstanceProperties properties{XR_TYPE_INSTANCE_PROPERTIES, nullptr, 0, {}};
    const bool named = xrGetInstanceProperties(instance, &properties) == XR_SUCCESS;
    xrDestroyInstance(instance);
    return named ? properties.runtimeName : "";
}

}  // namespace regclaim_test
