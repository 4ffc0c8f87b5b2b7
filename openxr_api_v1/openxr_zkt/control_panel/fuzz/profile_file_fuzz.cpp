// An application's control-panel profile as the panel loads it when an instance is created.
// Nothing may leave the constructor: content that is not JSON is set aside and the panel starts
// from the defaults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "openxr_zkt/control_panel.hpp"
#include "platform/os/process.hpp"

namespace {

// The profile of a program named "fuzz" under a local app-data folder of this process.
const std::filesystem::path& ProfilePath() {
    static const std::filesystem::path path = [] {
        const auto folder = std::filesystem::temp_directory_path() /
                            ("orvane-profile-fuzz-" + std::to_string(vaxo::platform::currentProcessId()));
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        const std::filesystem::path profile = vaxo::openxr::ProfilePathFor("fuzz");
        std::filesystem::create_directories(profile.parent_path());
        return profile;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(ProfilePath(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                            static_cast<std::streamsize>(size));
    {
        vaxo::openxr::ControlPanel panel("fuzz");
        vaxo::openxr::ControlPanelSettings settings;
        panel.GetSettings(settings);
    }
    std::error_code error;
    std::filesystem::remove(ProfilePath().string() + ".damaged", error);
    return 0;
}
