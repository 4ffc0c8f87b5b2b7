/*
 * Turns a native result into its OpenXR code by scanning kNativeResults; the first match wins, and
 * an unlisted value throws std::out_of_range.
 */
#include "openxr_zkt/native_results.hpp"

#include <stdexcept>
#include <string>

namespace vaxo::openxr {

XrResult TranslateNativeResult(std::int32_t native) {
    for (const NativeResultRow& row : kNativeResults) {
        if (row.native == native) return row.result;
    }
    throw std::out_of_range("native result " + std::to_string(native) + " has no OpenXR result");
}

}  // namespace vaxo::openxr
