#pragma once
// The one place where Windows names become Linux ones: "trackd.exe" -> "trackd",
// "detnet.dll" -> "libdetnet.so", "C:\a\b\" -> "C:/a/b/" style separators.
#include <string>

namespace vaxo::platform {

std::string executableName(const std::string& windowsName);
std::string sharedLibraryName(const std::string& windowsName);
std::string toNativePath(const std::string& windowsPath);

}  // namespace vaxo::platform
