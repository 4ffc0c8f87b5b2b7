/*
 * Turns a product key into a table of the runtime's entry points. The install path is read first,
 * the process environment is extended from it, and then the viewcore library is opened, checked
 * and loaded. The finished table lands in gTable, from where LinkedTable hands it to the
 * forwarders. After that, further calls with a non-null key return 0 at once and the first product
 * stays bound. LinkXrLibrary is the outer edge, where exceptions become return codes.
 */
#include "link.hpp"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/devices/camera_kit_folders.hpp"
#include "platform/os/debug_output.hpp"
#include "platform/os/dynamic_library.hpp"
#include "platform/os/install_path.hpp"
#include "platform/os/installed_file_trust.hpp"
#include "platform/os/windows_names.hpp"

namespace vaxo::cfgbridge {
namespace {

constexpr char kPathListSeparator = ':';

class RegistryError : public std::runtime_error {
public:
    RegistryError() : std::runtime_error("Cannot read string from registry") {}
};

std::unique_ptr<RuntimeApiTable> gTable;

// The runtime library is never unloaded: every handle stays reachable for the process's life.
platform::DynamicLibrary& keepLoaded(std::unique_ptr<platform::DynamicLibrary> library) {
    // Allocated and not freed, so no destructor unloads the libraries at exit. The returned
    // reference is to the library itself and survives growth of the vector.
    static auto* kept = new std::vector<std::unique_ptr<platform::DynamicLibrary>>();
    kept->push_back(std::move(library));
    return *kept->back();
}

void setIfUnset(const char* name, const std::string& value) {
    if (std::getenv(name) == nullptr) setenv(name, value.c_str(), 1);
}

// The camera kit finds its transport and producer folders through these variables; their
// root is the folder that holds the maker's folder of the installation.
void setCameraKitVariables(const std::string& installPath) {
    const std::size_t maker = installPath.find("Vaxo");
    // For "/opt/Vaxo/X/" the root is "/opt/"; a path without the maker's folder sets none of the
    // variables.
    if (maker == std::string::npos) return;
    const std::string root = installPath.substr(0, maker);
    const std::string producers = root + platform::toNativePath("Common Files\\OMRON_SENTECH\\GenTL\\v1_5\\");
    setIfUnset("STAPI_BIN_PATH_V1_1", root + platform::toNativePath("Common Files\\OMRON_SENTECH\\StApi\\v1_1\\") +
                                          kPathListSeparator + platform::kCameraKitRoot + "GenICam/v3_2/bin/");
    setIfUnset("STAPI_GENICAM_GENTL64_PATH_V1_5", producers);
    setIfUnset("GENICAM_GENTL64_PATH", producers);
}

std::int32_t link(const char* productKey) {
    if (gTable) return kLinked;
    const std::string installPath = platform::readInstallPath(productKey);
    if (installPath.empty()) throw RegistryError();

    // The stored path ends with a separator and is used as a prefix as it stands.
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        setenv("PATH", (std::string(path) + kPathListSeparator + installPath + "lib").c_str(), 1);
    }
    setCameraKitVariables(installPath);

    const std::string runtimePath = installPath + platform::sharedLibraryName("lib\\viewcore.dll");
    platform::InstalledFile checked = platform::InstalledFile::open(runtimePath);
    if (!checked.trusted()) {
        platform::writeDebugOutput("cfgbridge: the runtime library is not loaded: " + checked.distrust() + "\n");
        return kNotLinked;
    }
    auto runtime = platform::DynamicLibrary::load(std::move(checked));
    if (!runtime) return kNotLinked;
    const platform::DynamicLibrary& library = keepLoaded(std::move(runtime));

    auto table = std::make_unique<RuntimeApiTable>();
    for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
        table->slots[slot] = library.symbol(std::string(kExportNames[slot]));
        // One missing export fails the whole link. gTable is assigned only after the loop, so a
        // partly filled table is not visible to the forwarders.
        if (table->slots[slot] == nullptr) throw std::runtime_error("Not found " + std::string(kExportNames[slot]));
    }
    gTable = std::move(table);
    return kLinked;
}

}  // namespace

std::int32_t LinkXrLibrary(const char* productKey) noexcept {
    try {
        if (productKey == nullptr) return kNotLinked;
        return link(productKey);
    } catch (const std::runtime_error&) {
        // RegistryError and a missing export both end here as -1; other exceptions, such as a
        // failed allocation, give -3.
        return kNotLinked;
    } catch (...) {
        return kOtherFailure;
    }
}

const RuntimeApiTable* LinkedTable() { return gTable.get(); }

}  // namespace vaxo::cfgbridge
