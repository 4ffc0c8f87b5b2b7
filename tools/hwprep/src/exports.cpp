// The installer's entry: extends the machine `Path` and gives the logged-in user the displays.
#include <cstdint>
#include <string>

#include "install.hpp"
#include "platform/os/module_path.hpp"

namespace {

// The install tree's `lib` folder is found from the library's own file.
std::string moduleFolder() {
    static const std::string folder =
        vaxo::platform::modulePathContaining(reinterpret_cast<const void*>(&moduleFolder)).parent_path().string();
    return folder;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::uint32_t Install() {
    try {
        return vaxo::hwprep::InstallDrivers(moduleFolder());
    } catch (...) {
        return vaxo::hwprep::kInstallFailed;
    }
}
