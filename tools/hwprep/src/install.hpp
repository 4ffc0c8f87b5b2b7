#pragma once
// Prepares the machine for the displays: udev rules that give the logged-in user their devices,
// then udev reloads its rules and replays the events of the devices already attached.
#include <cstdint>
#include <string>

namespace vaxo::hwprep {

inline constexpr std::uint32_t kInstalled = 0;
inline constexpr std::uint32_t kToolNotFound = 1168;
inline constexpr std::uint32_t kInstallFailed = 15609;

// The installer may name another udevadm and rules folder (absolute paths only); the program is
// started by its path with an argument vector, never through a shell or a search.
inline constexpr const char* kUdevadmVariable = "ORVANE_UDEVADM";
inline constexpr const char* kDefaultUdevadm = "/usr/bin/udevadm";
inline constexpr const char* kRulesFolderVariable = "ORVANE_UDEV_RULES_DIR";
inline constexpr const char* kDefaultRulesFolder = "/etc/udev/rules.d";

// `moduleFolder`: the folder of the library's own file, without a trailing separator.
std::uint32_t InstallDrivers(const std::string& moduleFolder);

}  // namespace vaxo::hwprep
