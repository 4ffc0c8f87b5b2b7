#include "install.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/windows_names.hpp"
#include "system_path.hpp"

namespace vaxo::hwprep {
namespace {

struct Driver {
    const char* subfolder;  // working folder of the tool run, below the module folder
    const char* file;
};

// In installation order: the camera driver, then the control board's bus and port drivers.
constexpr std::array<Driver, 3> kDrivers{{
    {"", "sensdrv.inf"},
    {"/ftdi", "ftdibus.inf"},
    {"/ftdi", "ftdiport.inf"},
}};

// The tool's command line, as a Windows program would receive it, must fit this many
// characters with its terminator.
constexpr std::size_t kCommandLineCapacity = 1024;
// The library folder for `Path` replaces the module folder's six-character name with "lib".
constexpr std::size_t kModuleFolderNameLength = 6;
constexpr auto kToolWaitSlice = std::chrono::hours(1);

std::optional<std::string> driverTool() {
    const std::optional<std::string> folder = platform::readRegistryString(kSetupKey, kSystemFolderValue);
    if (!folder || folder->empty() || !std::filesystem::path(*folder).is_absolute()) return std::nullopt;
    const std::string tool = *folder + "/" + platform::executableName(kDriverToolName);
    if (!std::ifstream(tool)) return std::nullopt;
    return tool;
}

// Runs the tool to its end; false when it cannot be started. Its exit code is not examined.
bool runTool(const std::string& tool, const std::string& driverPath) {
    const std::string commandLine = tool + " /add-driver \"" + driverPath + "\" /install";
    if (commandLine.size() + 1 > kCommandLineCapacity) return false;
    auto child = platform::ChildProcess::start(tool, {"/add-driver", driverPath, "/install"});
    if (!child) return false;
    while (!child->wait(kToolWaitSlice)) {
    }
    return true;
}

}  // namespace

std::uint32_t InstallDrivers(const std::string& moduleFolder) {
    if (moduleFolder.size() >= kModuleFolderNameLength) {
        AddLibFolderToSystemPath(moduleFolder.substr(0, moduleFolder.size() - kModuleFolderNameLength) + "lib");
    }
    const std::optional<std::string> tool = driverTool();
    if (!tool) return kToolNotFound;
    for (const Driver& driver : kDrivers) {
        const std::string path = moduleFolder + driver.subfolder + "/" + driver.file;
        if (!runTool(*tool, path)) return kInstallFailed;
    }
    return kInstalled;
}

}  // namespace vaxo::hwprep
