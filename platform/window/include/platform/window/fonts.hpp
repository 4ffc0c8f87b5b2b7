#pragma once
// Installed fonts: the file of a font family, found only when a family of exactly that name
// is installed.
#include <filesystem>
#include <string_view>

namespace vaxo::platform {

// Empty when no installed family has this name.
std::filesystem::path fontFileOfFamily(std::string_view family);

}  // namespace vaxo::platform
