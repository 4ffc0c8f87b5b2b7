#pragma once
// Reading Windows profile (INI) files as GetPrivateProfileString and GetPrivateProfileInt do:
// "[section]" lines open a section, "key=value" lines follow; section and key names compare
// without regard to case; the first matching key counts; values lose surrounding blanks and
// one pair of enclosing quotes. A missing file, section or key gives the default.
#include <filesystem>
#include <string>

namespace vaxo::platform {

std::string readProfileString(const std::filesystem::path& file, const std::string& section, const std::string& key,
                              const std::string& defaultValue);
// The value's leading decimal number (a sign allowed); 0 when it starts with none.
int readProfileInt(const std::filesystem::path& file, const std::string& section, const std::string& key,
                   int defaultValue);

}  // namespace vaxo::platform
