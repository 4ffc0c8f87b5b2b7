#pragma once
// The one place where Windows names become Linux ones:
//   executableName:    "trackd.exe" -> "trackd" (".exe" in any case is dropped)
//   sharedLibraryName: "detnet.dll" -> "libdetnet.so", "bin\x.dll" -> "bin/libx.so"; a name that
//                      already starts with "lib" keeps it, a name without ".dll" gets ".so"
//                      (as LoadLibrary adds ".dll"), a ".so" name is left alone
//   toNativePath:      every backslash becomes a slash, "C:\a\b\" -> "C:/a/b/"
// Every function also turns backslashes into slashes.
#include <string>

namespace vaxo::platform {

std::string executableName(const std::string& windowsName);
std::string sharedLibraryName(const std::string& windowsName);
std::string toNativePath(const std::string& windowsPath);

}  // namespace vaxo::platform
