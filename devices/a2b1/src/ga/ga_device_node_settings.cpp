// The MORV-A2 node's settings files and the pose log it starts.
#include "a2b1/ga/ga_device_node.hpp"

#include "ga_node_shared.hpp"

#include <platform/os/user_folders.hpp>
#include <platform/os/whole_file.hpp>

#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

namespace qxz::ga_dev {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPoseLogLabel = "A2";

// The value is copied byte by byte because fields start at offsets such as 1 and 6, which are not
// aligned for an int32. T alone decides how many bytes are written, so the type of the member
// passed in fixes the width of the field in the file.
template <typename T>
void store(std::array<char, kGaSettingsFileSize>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Counterpart of store: T and offset must match what SaveSettings wrote, or the neighbouring
// fields are read as part of the value.
template <typename T>
T loadAt(const std::array<char, kGaSettingsFileSize>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The settings folder, created when missing; empty when it cannot be had.
fs::path settingsFolder() {
    const fs::path folder = GaSettingsFolder();
    if (folder.empty()) return {};
    std::error_code error;
    // The outcome of the creation is not read from error; the is_directory test below decides, so
    // a folder that already exists and one just made are treated alike.
    fs::create_directories(folder, error);
    return fs::is_directory(folder, error) ? folder : fs::path{};
}

fs::path defaultLoggingFolder() { return vaxo::platform::localAppData() / "Vaxo" / "Orvane" / "log"; }

std::u16string wideOf(const fs::path& path) {
    // u8string yields char8_t text, which is copied into a plain std::string because Utf8ToWide is
    // given one here.
    const std::u8string text = path.u8string();
    return Utf8ToWide(std::string(text.begin(), text.end()));
}

}  // namespace

fs::path GaSettingsFolder() {
    const fs::path base = vaxo::platform::localAppData();
    return base.empty() ? fs::path{} : base / "Vaxo" / "Orvane" / "config";
}

// The file is a packed record: byte 0 letter box, 1 to 4 tilt, 5 pose smoother, 6 to 9 display
// mode, 10 automatic logging. A file of 6 bytes therefore sets the first three fields and leaves
// the last two members as they were.
void GaDeviceNode::LoadSettings() {
    std::lock_guard lock(node_shared::SettingsFileMutex());
    const fs::path folder = settingsFolder();
    if (folder.empty()) return;
    std::ifstream file(folder / kGaSettingsFile, std::ios::binary);
    if (!file) return;
    std::array<char, kGaSettingsFileSize> bytes{};
    file.read(bytes.data(), bytes.size());
    // A file shorter than the buffer puts the stream in a failed state but still delivers its
    // bytes, so the count is used and not the stream state.
    const auto length = static_cast<std::size_t>(file.gcount());

    // Each field only when the file reaches its last byte.
    if (length > 0) letterBox_ = bytes[0] != 0;
    if (length > 4) {
        const auto tilt = loadAt<std::int32_t>(bytes, 1);
        // The range a set accepts, so that every saved tilt loads back.
        if (node_shared::TiltAccepted(tilt)) node_shared::systemTiltDegree = tilt;
    }
    if (length > 5) poseSmoother_ = bytes[5] != 0;
    if (length > 9) {
        const auto mode = loadAt<std::int32_t>(bytes, 6);
        if (mode >= 0 && mode <= 4) multiDisplayMode_ = mode;
    }
    if (length > 10) autoLogging_ = bytes[10] != 0;
    // The derived tilt has to follow the loaded one. With force90Degree off, a saved 30 gives 30 +
    // 45 = 75, while a saved 100 gives 145, which is above 135 and so becomes 45.
    node_shared::DeriveTiltDegree();
    if (length == 0) return;

    std::ifstream folderFile(folder / kGaLoggingFolderFile);
    std::string line;
    if (folderFile) std::getline(folderFile, line);
    loggingFolder_ = line.empty() ? wideOf(defaultLoggingFolder()) : Utf8ToWide(line);
}

// Writes the layout that LoadSettings reads, so both must change together. The logging folder is
// written only after the settings file was replaced; when that second write fails, false is
// returned although the new settings are already on disk.
bool GaDeviceNode::SaveSettings() {
    std::lock_guard lock(node_shared::SettingsFileMutex());
    const fs::path folder = settingsFolder();
    if (folder.empty()) return false;
    std::array<char, kGaSettingsFileSize> bytes{};
    bytes[0] = letterBox_ ? 1 : 0;
    store(bytes, 1, node_shared::systemTiltDegree);
    bytes[5] = poseSmoother_ ? 1 : 0;
    store(bytes, 6, multiDisplayMode_);
    bytes[10] = autoLogging_ ? 1 : 0;
    return vaxo::platform::replaceFile(folder / kGaSettingsFile, std::string_view(bytes.data(), bytes.size())) &&
           vaxo::platform::replaceFile(folder / kGaLoggingFolderFile, WideToUtf8(loggingFolder_) + '\n');
}

void GaDeviceNode::StartPoseLog() {
    std::uint8_t autoExposure = 0;
    float gain = 0.0f;
    std::uint8_t sensorRange = 0;
    device_->GetAutoExposure(autoExposure);
    device_->GetCameraGain(gain);
    device_->GetSensorRangeMode(sensorRange);
    // A running log is stopped before its pointer is replaced, so that Stop is called on it before
    // it is destroyed.
    StopPoseLog();
    poseLog_ = std::make_unique<PoseLog>();
    poseLog_->Open(loggingFolder_);
    poseLog_->Start(kPoseLogLabel, firmwareNumber_, poseLogExtraText_, autoExposure != 0, gain, sensorRange,
                    letterBox_);
}

// Does nothing without a log, which lets StartPoseLog call it unconditionally.
void GaDeviceNode::StopPoseLog() {
    if (!poseLog_) return;
    poseLog_->Stop();
    poseLog_.reset();
}

}  // namespace qxz::ga_dev
