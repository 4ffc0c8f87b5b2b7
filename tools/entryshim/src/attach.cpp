#include "attach.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camera_kit_libraries.hpp"
#include "platform/os/debug_output.hpp"
#include "platform/os/dynamic_library.hpp"
#include "platform/os/install_path.hpp"
#include "platform/os/installed_file_trust.hpp"
#include "platform/os/windows_names.hpp"

namespace vaxo::entryshim {
namespace {

constexpr const char* kProductName = "Orvane";
// The install path must fit a 260-byte buffer with its terminating zero.
constexpr std::size_t kInstallPathBuffer = 260;

NegotiateFunction gNegotiate = nullptr;

void debugLine(const std::string& text) { platform::writeDebugOutput("entryshim: " + text + "\n"); }

// Loaded libraries stay in the process for its whole life; the handles are kept reachable.
void keepLoaded(std::unique_ptr<platform::DynamicLibrary> library) {
    static std::vector<std::unique_ptr<platform::DynamicLibrary>>* kept =
        new std::vector<std::unique_ptr<platform::DynamicLibrary>>();
    kept->push_back(std::move(library));
}

void attach() {
    debugLine("DLL_PROCESS_ATTACH");
    const std::string installPath = platform::readInstallPath(kProductName);
    if (installPath.empty() || installPath.size() + 1 > kInstallPathBuffer) {
        debugLine("Failed to read registry key.");
        return;
    }
    debugLine("Registry Path = " + installPath);
    for (const CameraKitLibrary& kit : kCameraKitLibraries) {
        const std::string path = cameraKitLibraryPath(kit);
        auto library = platform::DynamicLibrary::load(path);
        debugLine((library ? "Successfully loaded " : "Failed to load ") + path);
        if (library) keepLoaded(std::move(library));
    }
    // The stored path ends with a separator and is used as a prefix as it stands.
    const std::string runtimePath = installPath + platform::sharedLibraryName("lib\\viewcore.dll");
    platform::InstalledFile checked = platform::InstalledFile::open(runtimePath);
    if (!checked.trusted()) debugLine(checked.distrust());
    auto runtime = checked.trusted() ? platform::DynamicLibrary::load(std::move(checked)) : nullptr;
    if (!runtime) {
        debugLine("Failed to load viewcore.dll.");
        return;
    }
    debugLine("Successfully loaded viewcore.dll.");
    gNegotiate = reinterpret_cast<NegotiateFunction>(runtime->symbol("xrNegotiateLoaderRuntimeInterface"));
    keepLoaded(std::move(runtime));
    debugLine(gNegotiate != nullptr ? "Successfully got xrNegotiateLoaderRuntimeInterface address."
                                    : "Failed to get xrNegotiateLoaderRuntimeInterface address.");
}

// The work runs when the shim is loaded, before the loader can reach the export. A failed
// attach cannot refuse the load on Linux: it leaves the function unresolved instead, so the
// negotiation fails.
[[gnu::constructor]] void onProcessAttach() noexcept {
    try {
        attach();
    } catch (...) {
        gNegotiate = nullptr;
    }
}

[[gnu::destructor]] void onProcessDetach() noexcept { debugLine("DLL_PROCESS_DETACH"); }

}  // namespace

NegotiateFunction negotiateFunction() { return gNegotiate; }

}  // namespace vaxo::entryshim
