// Names of XrResult and XrStructureType values, from the installed OpenXR headers' lists.
#include <cstdio>
#include <openxr/openxr_reflection.h>

#include "openxr_zkt/openxr_runtime.hpp"

namespace vaxo::openxr {
namespace {

// Bounds each write to 63 characters plus the terminator, the size OpenXR gives both callers'
// buffers; a longer name is cut.
constexpr std::size_t kNameLimit = 64;

// The header's list macro expands to one case per value, and #name turns the enumerator into a
// string literal, so the pointer stays valid. Null means the installed headers don't list the
// value.
const char* ResultName(XrResult value) {
    switch (value) {
#define VAXO_OPENXR_RESULT_CASE(name, number) \
    case name: return #name;
        XR_LIST_ENUM_XrResult(VAXO_OPENXR_RESULT_CASE)
#undef VAXO_OPENXR_RESULT_CASE
        default: return nullptr;
    }
}

const char* StructureTypeName(XrStructureType value) {
    switch (value) {
#define VAXO_OPENXR_TYPE_CASE(name, number) \
    case name: return #name;
        XR_LIST_ENUM_XrStructureType(VAXO_OPENXR_TYPE_CASE)
#undef VAXO_OPENXR_TYPE_CASE
        default: return nullptr;
    }
}

}  // namespace

XrResult OpenXrRuntime::xrResultToString(XrInstance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
    if (buffer == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (const char* name = ResultName(value)) {
        // Known names come first; otherwise the sign decides, as OpenXR errors are negative: an
        // unlisted 12345 gives XR_UNKNOWN_SUCCESS_12345, and -12345 gives
        // XR_UNKNOWN_FAILURE_-12345.
        std::snprintf(buffer, kNameLimit, "%s", name);
    } else if (value >= 0) {
        std::snprintf(buffer, kNameLimit, "XR_UNKNOWN_SUCCESS_%d", static_cast<int>(value));
    } else {
        std::snprintf(buffer, kNameLimit, "XR_UNKNOWN_FAILURE_%d", static_cast<int>(value));
    }
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrStructureTypeToString(XrInstance, XrStructureType value,
                                                char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
    if (buffer == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (const char* name = StructureTypeName(value)) {
        std::snprintf(buffer, kNameLimit, "%s", name);
    } else {
        // Structure types have no success or failure half, so one fallback serves either sign.
        std::snprintf(buffer, kNameLimit, "XR_UNKNOWN_STRUCTURE_TYPE_%d", static_cast<int>(value));
    }
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
