/*
 * Loads and saves the node's settings as a small fixed-layout binary file plus a text file for the
 * logging folder. Byte 0 holds the letterbox flag, bytes 1 to 4 the tilt, byte 5 the smoother
 * flag, bytes 6 to 9 the display mode and byte 10 the logging flag, with integers little-endian.
 * Loading takes a field only when the file is long enough to hold it, so shorter files still work;
 * saving starts from the bytes already on disk.
 */
#include "node_settings_files.hpp"

#include <a2b1/common/pose_log.hpp>
#include <platform/os/user_folders.hpp>
#include <platform/os/whole_file.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace vaxo::zorq::single_camera_head_tracking_node {
namespace {

constexpr std::size_t kSettings4Size = 11;

bool EnsureConfigFolder() {
    const std::filesystem::path folder = NodeConfigFolder();
    if (folder.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories reports false for a folder that already exists, so the answer comes from
    // is_directory instead.
    return std::filesystem::is_directory(folder, ec);
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int32_t IntAt(const std::vector<std::uint8_t>& b, std::size_t offset) {
    // The top byte is widened first because a value of 128 or more shifted left by 24 does not fit
    // a signed int. Callers check that offset + 3 is in range.
    const std::uint32_t v = b[offset] | (b[offset + 1] << 8) | (b[offset + 2] << 16) |
                            (static_cast<std::uint32_t>(b[offset + 3]) << 24);
    return static_cast<std::int32_t>(v);
}

void PutInt(std::vector<std::uint8_t>& b, std::size_t offset, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) b[offset + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::filesystem::path NodeConfigFolder() {
    const std::filesystem::path base = vaxo::platform::localAppData();
    return base.empty() ? base : base / "Vaxo" / "Orvane" / "config";
}

std::filesystem::path DefaultLoggingFolder() {
    const std::filesystem::path base = vaxo::platform::localAppData();
    return base.empty() ? base : base / "Vaxo" / "Orvane" / "log";
}

void loadNodeSettings(NodeSettingsValues& v) {
    if (!EnsureConfigFolder()) return;
    const std::vector<std::uint8_t> b = ReadAll(NodeConfigFolder() / "settings_4.bin");
    const std::size_t n = b.size();
    // A missing or empty file ends the load here, before settings_5.bin is read, so loggingFolder
    // also keeps its old value.
    if (n == 0) return;
    v.letterBox = b[0] != 0;
    if (n > 4) {
        const std::int32_t tilt = IntAt(b, 1);
        if (tilt >= 0 && tilt <= 135) v.tiltDegrees = tilt;
    }
    if (n > 5) v.poseSmoother = b[5] != 0;
    if (n > 9) {
        const std::int32_t mode = IntAt(b, 6);
        if (mode >= 0 && mode <= 4) v.multiDisplayMode = mode;
    }
    if (n > 10) v.autoLogging = b[10] != 0;
    std::ifstream text(NodeConfigFolder() / "settings_5.bin");
    std::string line;
    if (text && std::getline(text, line) && !line.empty()) {
        if (line.back() == '\r') line.pop_back();
        v.loggingFolder = qxz::ga_dev::Utf8ToWide(line);
    } else {
        v.loggingFolder = DefaultLoggingFolder().u16string();
    }
}

bool saveNodeSettings(const NodeSettingsValues& v) {
    if (!EnsureConfigFolder()) return false;
    std::vector<std::uint8_t> b = ReadAll(NodeConfigFolder() / "settings_4.bin");
    const std::size_t n = b.size();
    if (n < kSettings4Size) b.resize(kSettings4Size, 0);
    // Fields the file already held in full keep their stored bytes; only those it was too short
    // for are filled from v. A 3-byte file keeps byte 0 and gets tilt, smoother and mode written,
    // while the logging flag is written each time.
    if (n < 1) b[0] = v.letterBox ? 1 : 0;
    if (n < 5) PutInt(b, 1, v.tiltDegrees);
    if (n < 6) b[5] = v.poseSmoother ? 1 : 0;
    if (n < 10) PutInt(b, 6, v.multiDisplayMode);
    b[10] = v.autoLogging ? 1 : 0;
    const std::string_view bytes(reinterpret_cast<const char*>(b.data()), b.size());
    return platform::replaceFile(NodeConfigFolder() / "settings_4.bin", bytes) &&
           platform::replaceFile(NodeConfigFolder() / "settings_5.bin", qxz::ga_dev::WideToUtf8(v.loggingFolder) + '\n');
}

}  // namespace vaxo::zorq::single_camera_head_tracking_node
