#include "install.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/os/process.hpp"
#include "system_path.hpp"
#include "udev_rules.hpp"

namespace vaxo::hwprep {
namespace {

// The library folder for `Path` replaces the module folder's six-character name with "lib".
constexpr std::size_t kModuleFolderNameLength = 6;
constexpr auto kToolWaitSlice = std::chrono::hours(1);

std::string setting(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::optional<std::string> udevadm() {
    const std::string tool = setting(kUdevadmVariable, kDefaultUdevadm);
    if (!std::filesystem::path(tool).is_absolute() || !std::ifstream(tool)) return std::nullopt;
    return tool;
}

// Runs the tool to its end; false when it cannot be started. Its exit code is not examined:
// udev also reads changed rules on its own, so a refused reload only delays them.
bool runTool(const std::string& tool, const std::vector<std::string>& arguments) {
    auto child = platform::ChildProcess::start(tool, arguments);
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
    const std::optional<std::string> tool = udevadm();
    if (!tool) return kToolNotFound;
    if (!WriteDisplayRules(setting(kRulesFolderVariable, kDefaultRulesFolder))) return kInstallFailed;
    const std::array<std::vector<std::string>, 2> runs{{
        {"control", "--reload"},
        {"trigger", "--action=change", "--subsystem-match=usb", "--subsystem-match=hidraw", "--subsystem-match=tty",
         "--subsystem-match=video4linux"},
    }};
    for (const auto& arguments : runs) {
        if (!runTool(*tool, arguments)) return kInstallFailed;
    }
    return kInstalled;
}

}  // namespace vaxo::hwprep
