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

// Empty when no installed family has this name: fontconfig's nearest match is not taken for it.
FontFile fontFileOfFamily(std::string_view family);

// The installed font fontconfig prefers among those covering `language` (its language tag, such
// as "ja", "zh-cn" or "fr"); empty when none covers it.
FontFile fontFileCovering(std::string_view language);

// The family's own file when it is installed, otherwise a font that covers `language`.
FontFile fontFileFor(std::string_view family, std::string_view language);

}  // namespace vaxo::platform
