#pragma once
// The Khronos OpenXR loader's machine-wide active runtime. On Linux the loader reads the file
// openxr/1/active_runtime.json in the configuration folders: the machine-wide one is the first
// folder of $XDG_CONFIG_DIRS (default /etc/xdg). The entry is a symbolic link whose target text
// is the runtime manifest's path, as the registry value holds it on Windows.
#include <filesystem>
#include <string>

namespace vaxo::platform {

std::filesystem::path machineOpenXrActiveRuntimeFile();

enum class ActiveRuntimeWrite {
    Written,
    NoWriteAccess,  // the folder needs administrator (root) rights
    Failed,
};

// Points the entry at `manifestPath`, taken as it stands (not checked to exist), replacing any
// earlier entry in one step.
ActiveRuntimeWrite setMachineOpenXrActiveRuntime(const std::string& manifestPath, std::string* error = nullptr);

}  // namespace vaxo::platform
