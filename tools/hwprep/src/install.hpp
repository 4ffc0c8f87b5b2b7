#pragma once
// Puts the display drivers that lie beside the library into the driver store.
#include <cstdint>
#include <string>

namespace vaxo::hwprep {

inline constexpr std::uint32_t kInstalled = 0;
inline constexpr std::uint32_t kToolNotFound = 1168;
inline constexpr std::uint32_t kInstallFailed = 15609;

// Where the driver store tool lies: the machine key store names the system folder, so only an
// administrator chooses the program that runs.
inline constexpr const char* kSetupKey = "SOFTWARE\\Vaxo Corporation\\Setup";
inline constexpr const char* kSystemFolderValue = "SystemFolder";
inline constexpr const char* kDriverToolName = "pnputil.exe";

// `moduleFolder`: the folder of the library's own file, without a trailing separator.
std::uint32_t InstallDrivers(const std::string& moduleFolder);

}  // namespace vaxo::hwprep
