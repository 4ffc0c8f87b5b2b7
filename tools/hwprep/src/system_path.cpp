#include "system_path.hpp"

#include <optional>

#include "platform/os/registry.hpp"

namespace vaxo::hwprep {
namespace {

// Only the letters a to z, as the value's text is compared character by character.
std::string upperAsciiLetters(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

void AddLibFolderToSystemPath(const std::string& folder) {
    const std::optional<std::string> path = platform::readRegistryString(kEnvironmentKey, "Path");
    if (!path || path->empty()) return;
    if (upperAsciiLetters(*path).find(upperAsciiLetters(folder)) != std::string::npos) return;
    // A write that fails leaves the value as it was; the driver installation goes on.
    platform::writeRegistryString(kEnvironmentKey, "Path", *path + ";" + folder);
}

}  // namespace vaxo::hwprep
