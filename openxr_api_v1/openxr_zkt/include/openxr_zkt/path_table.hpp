#pragma once
// The process's OpenXR path table: a path is the position of its text plus 1; 0 is the null
// path. Texts are never removed.
#include <cstddef>
#include <string>
#include <string_view>

#include "openxr_zkt/openxr_headers.hpp"

namespace vaxo::openxr {

// xrStringToPath takes texts while the table holds at most this many. Applications name paths
// by the thousand (the conformance tests' threads make some 1,000 of their own in one run), and a
// table that refuses them fails them; the table lives as long as the process.
inline constexpr std::size_t kPathTableLimit = 16384;

// XR_ERROR_PATH_FORMAT_INVALID for the refused forms, else XR_SUCCESS.
XrResult CheckPathSyntax(std::string_view text);

// The text, or "" for 0 and for values beyond the table.
std::string PathText(XrPath path);
XrResult ValidatePath(XrPath path);
// The path of an equal text, or the text is added (no count limit).
XrPath FindOrAddPath(std::string_view text);
// The path of an equal text, or the text is added while the table is within its limit.
XrResult StringToPath(std::string_view text, XrPath& path);

}  // namespace vaxo::openxr
