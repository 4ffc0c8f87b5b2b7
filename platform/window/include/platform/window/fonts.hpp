#pragma once
// Installed fonts through fontconfig: the file of a font family, found only when a family of
// exactly that name is installed, and a font that covers a language.
#include <filesystem>
#include <string_view>

namespace vaxo::platform {

struct FontFile {
    std::filesystem::path path;
    int index = 0;  // the face within a collection file
    bool empty() const { return path.empty(); }
};

// The file of the installed family of exactly this name (fontconfig's nearest match is not taken
// for it); otherwise the installed font fontconfig prefers among those covering `language` (its
// language tag, such as "ja", "zh-cn" or "fr"); empty when neither is installed.
FontFile fontFileFor(std::string_view family, std::string_view language);

}  // namespace vaxo::platform
