#pragma once
// The camera kit's libraries that the runtime imports, in the order they must be loaded.
#include <array>
#include <string>

#include "platform/devices/camera_kit_folders.hpp"
#include "platform/os/windows_names.hpp"

namespace vaxo::entryshim {

struct CameraKitLibrary {
    const char* folder;  // below the kit's root
    const char* windowsName;
};

inline constexpr std::array<CameraKitLibrary, 7> kCameraKitLibraries{{
    {"GenICam/v3_2/bin/", "GCBase_MD_VC141_v3_2_Sentech.dll"},
    {"GenICam/v3_2/bin/", "GenApi_MD_VC141_v3_2_Sentech.dll"},
    {"StApi/v1_1/", "StAPi_TL_MD_VC141_v1_1.dll"},
    {"GenICam/v3_2/bin/", "MathParser_MD_VC141_v3_2_Sentech.dll"},
    {"GenICam/v3_2/bin/", "XmlParser_MD_VC141_v3_2_Sentech.dll"},
    {"GenICam/v3_2/bin/", "Log_MD_VC141_v3_2_Sentech.dll"},
    {"GenICam/v3_2/bin/", "NodeMapData_MD_VC141_v3_2_Sentech.dll"},
}};

inline std::string cameraKitLibraryPath(const CameraKitLibrary& library) {
    return std::string(platform::kCameraKitRoot) + library.folder + platform::sharedLibraryName(library.windowsName);
}

}  // namespace vaxo::entryshim
