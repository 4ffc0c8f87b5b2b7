/*
 * Joins the install path held in the key store with the manifest's relative path and passes the
 * result to the platform layer, which writes the machine-wide entry. The outcome becomes the
 * program's exit code, and a failure also logs one line to the error stream.
 */
#include "registration.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "platform/os/openxr_active_runtime.hpp"
#include "platform/os/registry.hpp"
#include "platform/os/windows_names.hpp"

namespace vaxo::regclaim {
namespace {

constexpr const char* kInstallKey = "SOFTWARE\\Vaxo Corporation\\Orvane";
constexpr const char* kManifestInInstallation = "config\\zkt-openxr-runtime.json";

void logLine(const std::string& text) { std::fprintf(stderr, "regclaim: %s\n", text.c_str()); }

}  // namespace

int RegisterActiveRuntime() {
    const std::optional<std::string> installPath = platform::readRegistryString(kInstallKey, "Path");
    // A missing value and an empty one end alike, since an empty prefix would leave a relative
    // manifest path.
    if (!installPath || installPath->empty()) {
        logLine("no install path (value \"Path\" of \"" + std::string(kInstallKey) + "\" in " +
                platform::registryFilePath() + "); nothing registered");
        return kNoInstallPath;
    }
    // The stored path ends with a separator; it is used as a prefix exactly as it stands.
    const std::string manifest = *installPath + platform::toNativePath(kManifestInInstallation);
    std::string error;
    // Only Failed leaves the switch, so the general message and kWriteFailed below belong to it.
    switch (platform::setMachineOpenXrActiveRuntime(manifest, &error)) {
        case platform::ActiveRuntimeWrite::Written:
            return kRegistered;
        case platform::ActiveRuntimeWrite::NoWriteAccess:
            logLine("the machine-wide active runtime needs administrator (root) rights: " + error +
                    "; run regclaim as root");
            return kNoWriteAccess;
        case platform::ActiveRuntimeWrite::Failed:
            break;
    }
    logLine("cannot set the active runtime: " + error);
    return kWriteFailed;
}

}  // namespace vaxo::regclaim
