#pragma once
// Machine key store in place of the local-machine registry: a text file whose path comes from
// ORVANE_REGISTRY_FILE (default /etc/orvane/registry.ini). Keys use backslashes as on Windows,
// e.g. key "SOFTWARE\Vaxo Corporation\Orvane", value "Path".
#include <optional>
#include <string>

namespace vaxo::platform {

std::string registryFilePath();
std::optional<std::string> readRegistryString(const std::string& key, const std::string& value);
bool writeRegistryString(const std::string& key, const std::string& value, const std::string& data);

}  // namespace vaxo::platform
