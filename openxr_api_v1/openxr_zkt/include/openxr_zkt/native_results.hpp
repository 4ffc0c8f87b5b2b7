/*
 * Pairs each native code from 0 down to -19 with the OpenXR result an application gets to see, for
 * a translation function that rejects codes without a row.
 */
#pragma once
// The runtime's table from native session codes to XrResult values.
#include <cstdint>

#include "openxr_zkt/openxr_headers.hpp"

namespace vaxo::openxr {

struct NativeResultRow {
    std::int32_t native;
    XrResult result;
};

// Rows run without gaps, so code -11 sits at index 11. The mapping can't be reversed: -3, -7 to
// -10 and -19 all become XR_ERROR_RUNTIME_FAILURE.
inline constexpr NativeResultRow kNativeResults[] = {
    {0, XR_SUCCESS},
    {-1, XR_ERROR_RUNTIME_UNAVAILABLE},
    {-2, XR_ERROR_VALIDATION_FAILURE},
    {-3, XR_ERROR_RUNTIME_FAILURE},
    {-4, XR_ERROR_FUNCTION_UNSUPPORTED},
    {-5, XR_ERROR_HANDLE_INVALID},
    {-6, XR_ERROR_LIMIT_REACHED},
    {-7, XR_ERROR_RUNTIME_FAILURE},
    {-8, XR_ERROR_RUNTIME_FAILURE},
    {-9, XR_ERROR_RUNTIME_FAILURE},
    {-10, XR_ERROR_RUNTIME_FAILURE},
    {-11, XR_ERROR_SESSION_NOT_READY},
    {-12, XR_ERROR_SESSION_NOT_READY},
    {-13, XR_ERROR_SESSION_NOT_RUNNING},
    {-14, XR_ERROR_SESSION_RUNNING},
    {-15, XR_ERROR_POSE_INVALID},
    {-16, XR_ERROR_VALIDATION_FAILURE},
    {-17, XR_ERROR_VALIDATION_FAILURE},
    {-18, XR_ERROR_FILE_ACCESS_ERROR},
    {-19, XR_ERROR_RUNTIME_FAILURE},
};

// Throws std::out_of_range for a code outside the table.
XrResult TranslateNativeResult(std::int32_t native);

}  // namespace vaxo::openxr
