/*
 * Finds an installation that holds a trackd, or builds a temporary one under the system's
 * temporary folder. The new folder gets a link to the given server and a logging configuration,
 * and is then registered in a private key store named by an environment variable. The returned
 * temporaryRoot tells the clean-up whether there is anything to delete.
 */
#include "sample_install.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/os/process.hpp"
#include "platform/os/registry.hpp"

namespace sample {
namespace fs = std::filesystem;
namespace {

const std::string kInstallKey = "SOFTWARE\\Vaxo Corporation\\";

// The error_code overload makes an unreadable path count as no server instead of throwing.
bool HasServer(const fs::path& installPath) {
    std::error_code error;
    return !installPath.empty() && fs::exists(installPath / "bin" / "trackd", error);
}

}  // namespace

Installation EnsureInstallation(const std::string& productName, const fs::path& serverBinary) {
    if (const auto path = vaxo::platform::readRegistryString(kInstallKey + productName, "Path")) {
        if (HasServer(*path)) return {*path, {}};
    }
    // The process id and a random number keep runs from sharing a folder.
    const fs::path root = fs::temp_directory_path() /
                          ("deviceless-sample-" + std::to_string(vaxo::platform::currentProcessId()) + "-" +
                           std::to_string(std::random_device{}()));
    const fs::path install = root / "install";
    fs::create_directories(install / "bin");
    fs::create_directories(install / "config");
    // Whatever the umask: the runtime runs no program from a folder others may write to.
    for (const fs::path& folder : {root, install, install / "bin"}) fs::permissions(folder, fs::perms(0755));
    // A relative link target would be resolved from the bin folder, not from the current one, so
    // it is made absolute.
    fs::create_symlink(fs::absolute(serverBinary), install / "bin" / "trackd");
    std::ofstream(install / "config" / "log_config.yml") << "Path: " << (root / "logs").string() << "/\n"
                                                         << "Log: true\n"
                                                         << "ChromeTracing: false\n";
    // This process and the servers it starts read the installation from this key store.
    const fs::path registry = root / "registry.ini";
    // Set before the write below so that the value goes into this file, and inherited by child
    // processes.
    setenv("ORVANE_REGISTRY_FILE", registry.c_str(), 1);
    vaxo::platform::writeRegistryString(kInstallKey + productName, "Path", install.string() + "/");
    return {install, root};
}

void RemoveTemporaryInstallation(const Installation& installation) {
    if (installation.temporaryRoot.empty()) return;
    std::error_code error;
    fs::remove_all(installation.temporaryRoot, error);
}

}  // namespace sample
