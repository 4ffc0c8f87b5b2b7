#pragma once
// The MORV-A2 multi-display mode as the display's node stores it in the user's settings file.
#include <cstdint>
#include <filesystem>

namespace vaxo::zorq::panelscan {

inline constexpr std::int32_t kMaxMultiDisplayMode = 4;

// Reads `multiDisplayMode` from <localAppData>/Vaxo/Orvane/config/settings_4.bin, creating the
// folder when missing. 0 when the folder or file is unusable, the file is short, or the value
// is outside 0 to 4.
std::int32_t ReadMultiDisplayMode(const std::filesystem::path& localAppData);

}  // namespace vaxo::zorq::panelscan
