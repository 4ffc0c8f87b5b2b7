#pragma once
// Where the industrial camera kit installs its shared libraries. The kit's Windows folders
// under "C:\Program Files\Common Files\OMRON_SENTECH\" lie under this root on Linux, with the
// same subfolders ("GenICam/v3_2/bin/", "StApi/v1_1/").
namespace vaxo::platform {

inline constexpr const char* kCameraKitRoot = "/opt/OMRON_SENTECH/";

}  // namespace vaxo::platform
