#pragma once
#include <string_view>

namespace vaxo::openxr {

// Whether a binding or device path holds the given part anywhere.
inline bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace vaxo::openxr
