#pragma once
// The user's preferred UI languages, most preferred first, as language names ("ja-JP", "fr",
// "en-US"): from LANGUAGE, else LC_ALL, LC_MESSAGES, LANG. Empty when none is set (or only "C").
#include <string>
#include <vector>

namespace vaxo::platform {

std::vector<std::string> preferredUiLanguages();

}  // namespace vaxo::platform
