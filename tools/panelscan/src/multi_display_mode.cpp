/*
 * Reads a four-byte little-endian integer from offset 6 of the settings file, turning a failed
 * step or a value above 4 into 0.
 */
#include "multi_display_mode.hpp"

#include <array>
#include <fstream>
#include <system_error>

namespace vaxo::zorq::panelscan {
namespace {

constexpr const char* kSettingsFileName = "settings_4.bin";
constexpr std::streamoff kModeOffset = 6;
constexpr std::streamoff kSmallestFile = kModeOffset + 4;

}  // namespace

std::int32_t ReadMultiDisplayMode(const std::filesystem::path& localAppData) {
    if (localAppData.empty()) return 0;
    const std::filesystem::path folder = localAppData / "Vaxo" / "Orvane" / "config";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return 0;

    std::ifstream file(folder / kSettingsFileName, std::ios::binary | std::ios::ate);
    if (!file) return 0;
    // The file is opened at its end, so tellg gives its size: 9 bytes yield 0, 10 are enough.
    if (file.tellg() < kSmallestFile) return 0;
    std::array<unsigned char, 4> bytes{};
    file.seekg(kModeOffset);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) return 0;
    // Unsigned, so bytes FF FF FF FF become 4294967295 rather than -1 and fail the one upper-bound
    // check.
    const std::uint32_t value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                (static_cast<std::uint32_t>(bytes[3]) << 24);
    return value <= kMaxMultiDisplayMode ? static_cast<std::int32_t>(value) : 0;
}

}  // namespace vaxo::zorq::panelscan
