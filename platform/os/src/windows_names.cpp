/*
 * Turns Windows file names into their native form: backslashes become slashes, an executable loses
 * ".exe", and a library gets the "lib" prefix and ".so" ending. Only the text is worked on; no
 * file is looked up.
 */
#include "platform/os/windows_names.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vaxo::platform {
namespace {

// Only the characters of `text` are lowered, so `suffix` must be given in lower case.
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

}  // namespace

std::string toNativePath(const std::string& windowsPath) {
    std::string path = windowsPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// "tools\Run.EXE" becomes "tools/Run".
std::string executableName(const std::string& windowsName) {
    std::string name = toNativePath(windowsName);
    if (endsWithNoCase(name, ".exe")) {
        name.resize(name.size() - 4);
    }
    return name;
}

std::string sharedLibraryName(const std::string& windowsName) {
    const std::string path = toNativePath(windowsName);
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in a slash has no name to adapt, and one ending in ".so" counts as native
    // already; both get only their slashes changed.
    if (base.empty() || endsWithNoCase(base, ".so")) {
        return path;
    }
    if (endsWithNoCase(base, ".dll")) {
        base.resize(base.size() - 4);
    }
    // "bin\Foo.dll" becomes "bin/libFoo.so", while "libfoo.dll" becomes "libfoo.so" without a
    // second prefix.
    if (!base.starts_with("lib")) {
        base = "lib" + base;
    }
    return folder + base + ".so";
}

}  // namespace vaxo::platform
