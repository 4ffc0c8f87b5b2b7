// installkey <install folder>: stores the folder as the install path of "Orvane", unless the key
// store already names an installation, which a second install or another installation chosen
// by the administrator must not lose. Under DESTDIR the key file is staged there as well.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/registry.hpp"

namespace {

constexpr const char* kInstallKey = "SOFTWARE\\Vaxo Corporation\\Orvane";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !std::filesystem::path(argv[1]).is_absolute()) {
        std::fprintf(stderr, "usage: installkey <absolute install folder>\n");
        return 2;
    }
    // The stored path is a prefix that the runtime appends relative paths to.
    std::string folder = argv[1];
    if (folder.back() != '/') folder += '/';
    if (const char* stage = std::getenv("DESTDIR"); stage != nullptr && *stage != '\0') {
        setenv("ORVANE_REGISTRY_FILE", (stage + vaxo::platform::registryFilePath()).c_str(), 1);
    }
    const std::string file = vaxo::platform::registryFilePath();
    const std::optional<std::string> stored = vaxo::platform::readRegistryString(kInstallKey, "Path");
    if (stored && !stored->empty()) {
        if (*stored != folder) {
            std::printf("-- Install path kept: %s names %s (not %s)\n", file.c_str(), stored->c_str(), folder.c_str());
        }
        return 0;
    }
    if (!vaxo::platform::writeRegistryString(kInstallKey, "Path", folder)) {
        std::fprintf(stderr, "installkey: cannot write %s\n", file.c_str());
        return 1;
    }
    std::printf("-- Install path: %s in %s\n", folder.c_str(), file.c_str());
    return 0;
}
