#pragma once
// UTF-8 <-> UTF-16 for the wide texts of device names, settings queries and file names.
#include <string>
#include <string_view>

namespace vaxo::platform {

// Malformed input becomes U+FFFD.
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

}  // namespace vaxo::platform
