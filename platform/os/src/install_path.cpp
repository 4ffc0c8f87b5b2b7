/*
 * Reads a product's install folder from the registry file; a missing entry or a relative path
 * gives an empty string.
 */
#include "platform/os/install_path.hpp"

#include "platform/os/registry.hpp"

#include <filesystem>

namespace vaxo::platform {

std::string readInstallPath(const std::string& productName) {
    const std::string path = readRegistryString("SOFTWARE\\Vaxo Corporation\\" + productName, "Path").value_or("");
    return std::filesystem::path(path).is_absolute() ? path : std::string();
}

}  // namespace vaxo::platform
