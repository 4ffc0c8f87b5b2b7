/*
 * Keeps one small number in a per-user file and checks its range both ways. The path is worked out
 * anew on each call; reading treats a file that cannot be opened as 0, while writing replaces the
 * file as a whole.
 */
#include "settings/openxr_bridge_file.hpp"

#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/os/user_folders.hpp"
#include "platform/os/whole_file.hpp"

namespace vaxo::zorq::viewcore::settings {

std::filesystem::path OpenxrBridgeFile() {
    const std::filesystem::path base = platform::localAppData();
    if (base.empty()) return {};
    return base / "Vaxo" / "Orvane" / "config" / "openxr" / "settings.bin";
}

std::int32_t ReadOpenxrBridgeValue(std::int32_t* value) {
    const std::filesystem::path file = OpenxrBridgeFile();
    if (file.empty()) return kBridgeFileUnusable;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *value = 0;
        return 0;
    }
    std::uint8_t bytes[4] = {0, 0, 0, 0};  // a shorter file reads as 0
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (in.gcount() != static_cast<std::streamsize>(sizeof bytes)) std::memset(bytes, 0, sizeof bytes);
    std::uint32_t stored;
    std::memcpy(&stored, bytes, sizeof stored);
    // Compared unsigned, so a stored -1 reads as 4294967295 and is refused along with 4 and above;
    // *value is then left alone.
    if (stored > kBridgeMaxValue) return kBridgeBadValue;
    *value = static_cast<std::int32_t>(stored);
    return 0;
}

std::int32_t WriteOpenxrBridgeValue(std::uint32_t value) {
    if (value > kBridgeMaxValue) return kBridgeBadValue;
    const std::filesystem::path file = OpenxrBridgeFile();
    if (file.empty()) return kBridgeFileUnusable;
    // One level only: the config folder itself must already be there.
    std::error_code error;
    std::filesystem::create_directory(file.parent_path(), error);
    // A plain file of that name must not pass for the folder.
    if (error || !std::filesystem::is_directory(file.parent_path(), error)) return kBridgeFileUnusable;
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    // The length is passed along because the bytes hold zeros: 2 is stored as one byte of 2 and
    // three zero bytes.
    return platform::replaceFile(file, std::string_view(bytes, sizeof bytes)) ? 0 : kBridgeFileUnusable;
}

}  // namespace vaxo::zorq::viewcore::settings
