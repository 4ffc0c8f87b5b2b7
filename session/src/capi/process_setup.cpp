/*
 * Sets up logging and the device-enumeration library on first use and keeps both for the life of
 * the process. Each lives in a function-local static with its own mutex, so first calls on several
 * threads do the work once. A failed binding stores nothing and can be tried again.
 */
#include "capi/process_setup.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "middleware/logging/log_config.hpp"
#include "middleware/logging/log_line.hpp"
#include "middleware/logging/log_settings.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "platform/os/dynamic_library.hpp"
#include "platform/os/installed_file_trust.hpp"
#include "platform/os/windows_names.hpp"

namespace vaxo::zorq::viewcore {
namespace {

struct Logging {
    std::mutex creationMutex;
    std::unique_ptr<log_settings::LogSettings> settings;
};

Logging& logging() {
    static Logging l;
    return l;
}

// The caller holds creationMutex. A null product name is looked up as an empty one.
void LoadLogConfig(const char* productName) {
    const std::string path =
        InstallFile(GetInstallPathFor(productName ? productName : ""), std::string(log_settings::kLogConfigFile));
    logging().settings = std::make_unique<log_settings::LogSettings>(path, "viewcore");
}

struct Binding {
    std::mutex mutex;  // two first calls on two threads bind once
    std::unique_ptr<platform::DynamicLibrary> library;
    DeviceEnumerationFunctions functions;
};

Binding& binding() {
    static Binding b;
    return b;
}

}  // namespace

// Only the first call's product name counts; later calls find the settings present and ignore
// theirs.
void EnsureLogging(const char* productName) {
    std::lock_guard lock(logging().creationMutex);
    if (!logging().settings) LoadLogConfig(productName);
}

std::int32_t SetDebugLogCallback(const char* productName, DebugLogCallback callback) {
    std::lock_guard lock(logging().creationMutex);
    if (!logging().settings) LoadLogConfig(productName);
    if (!logging().settings) return -3;
    logging().settings->SetDebugLogCallback(callback);
    return 0;
}

std::int32_t BindDeviceEnumeration(const char* productName) {
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    // A library is stored only together with all four functions, so its presence alone means the
    // binding is complete.
    if (b.library) return 0;
    const std::string name = productName ? productName : "";
    SetProductName(name);
    const std::string path = InstallFile(GetInstallPathFor(name), "lib/" + platform::sharedLibraryName("panelscan.dll"));
    platform::InstalledFile checked = platform::InstalledFile::open(path);
    if (!checked.trusted()) {
        ZORQ_LOG("### ERR ### [Viewcore] {}({}) The display list library is not loaded: {}", checked.distrust());
        return -3;
    }
    // The loader gets the file that was opened and checked, not the path to open again.
    std::unique_ptr<platform::DynamicLibrary> library = platform::DynamicLibrary::load(std::move(checked));
    if (!library) return -3;
    // Filled locally, so a return with -4 leaves the shared binding untouched while the local
    // library pointer releases the library.
    DeviceEnumerationFunctions f;
    f.getDeviceNum = reinterpret_cast<decltype(f.getDeviceNum)>(library->symbol("GetDeviceNum"));
    f.enumerateDevices = reinterpret_cast<decltype(f.enumerateDevices)>(library->symbol("EnumerateDevices"));
    f.getMultiDisplayDeviceNum =
        reinterpret_cast<decltype(f.getMultiDisplayDeviceNum)>(library->symbol("GetMultiDisplayDeviceNum"));
    f.enumerateMultiDisplayDevices =
        reinterpret_cast<decltype(f.enumerateMultiDisplayDevices)>(library->symbol("EnumerateMultiDisplayDevices"));
    if (!f.getDeviceNum || !f.enumerateDevices || !f.getMultiDisplayDeviceNum || !f.enumerateMultiDisplayDevices) {
        return -4;
    }
    // Keeping the library here keeps it loaded, which the function pointers need to stay valid.
    b.library = std::move(library);
    b.functions = f;
    return 0;
}

// Returns a copy, so callers use the pointers without holding the lock.
DeviceEnumerationFunctions BoundDeviceEnumeration() {
    std::lock_guard lock(binding().mutex);
    return binding().functions;
}

}  // namespace vaxo::zorq::viewcore
