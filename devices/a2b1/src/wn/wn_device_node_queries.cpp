// The MORV-B1 node's setting keys, its settings files and the pose log they control.
#include "a2b1/wn/wn_device_node.hpp"
#include "wn_stereo_query.hpp"

#include "wn_node_locks.hpp"

#include <middleware/trace/trace_scope.hpp>

#include <platform/os/user_folders.hpp>
#include <platform/os/whole_file.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::vaxo::zorq::chrome_tracing_profiler::TraceScope;


constexpr std::string_view kPauseHeadPose = "zkt-pause-headpose";
constexpr std::string_view kPoseSmoother = "ga-pose-smoother-enabled";
constexpr std::string_view kAutoLogging = "zkt-auto-logging-enabled";
constexpr std::string_view kLoggingFolder = "zkt-set-logging-folder-path";
constexpr std::string_view kLoggingCommand = "zkt-logging-start-stop-command";
constexpr std::string_view kLensShift = "ga-lens-shift-enabled";
constexpr std::string_view kVolumeNotify = "wn-user-audio-volume-notify";
constexpr std::string_view kShaderParam = "wn-shader-param";
constexpr std::string_view kCameraImageData = "zkt-camera-image-data";
constexpr std::string_view kCameraImageInfo = "zkt-camera-image-info";
constexpr std::string_view kCameraWindow = "zkt_camera_window_enabled";

// Keys the node answers itself, with the directions it supports.
struct NodeKey {
    std::string_view key;
    bool get;
    bool set;
};
// A key listed here is answered by the node alone: the support queries return its flags without
// asking provider_, even when the flag is false.
constexpr NodeKey kNodeKeys[] = {
    {kPauseHeadPose, true, true},   {kPoseSmoother, true, true},   {kAutoLogging, true, true},
    {kLoggingFolder, true, true},   {kLoggingCommand, false, true}, {kLensShift, true, true},
    {kVolumeNotify, true, false},   {kShaderParam, true, false},   {kCameraImageData, true, false},
    {kCameraImageInfo, true, false}, {kCameraWindow, true, true},
};

// Both limits count UTF-16 units. On output the terminator comes on top, so 247 characters fill
// 248 units.
constexpr std::size_t kMaxFolderCharsOut = 247;
constexpr std::size_t kMaxFolderCharsIn = 248;
constexpr const char* kSmootherFile = "settings_4.bin";
constexpr const char* kFolderFile = "settings_5.bin";
constexpr const char* kPoseLogLabel = "B1";

// Returns null for a key that is not the node's own, which is the sign for the callers to turn to
// provider_.
const NodeKey* nodeKey(std::string_view key) {
    const auto it = std::find_if(std::begin(kNodeKeys), std::end(kNodeKeys), [&](const NodeKey& k) { return k.key == key; });
    return it != std::end(kNodeKeys) ? it : nullptr;
}

std::filesystem::path configFolder() { return ::vaxo::platform::localAppData() / "Vaxo" / "Orvane" / "config"; }
std::u16string defaultLoggingFolder() {
    return ::qxz::ga_dev::Utf8ToWide((::vaxo::platform::localAppData() / "Vaxo" / "Orvane" / "log").string());
}

bool ensureFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The folder is tested afterwards because create_directories returns false when it already
    // exists, which is no failure here.
    return std::filesystem::is_directory(folder, ec);
}

// settings_4.bin is shared with the other nodes of the user in their 11-byte layout; this node
// owns only the auto-logging byte. A file of exactly 2 bytes is this node's former layout
// (pose smoother, auto logging) and is read as such.
constexpr std::size_t kSharedLayoutSize = 11;
constexpr std::size_t kOwnFormerSize = 2;
constexpr std::size_t kPoseSmootherByte = 5;
constexpr std::size_t kAutoLoggingByte = 10;
constexpr std::int32_t kDefaultTiltDegrees = 45;

// A file that cannot be opened gives the same empty result as an empty file, and both callers
// treat that as nothing stored.
std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The new content: the old bytes kept, the fields the old file does not hold whole filled with
// the defaults of the other nodes (and this node's pose smoother), auto logging always ours.
std::vector<std::uint8_t> sharedLayoutWith(std::vector<std::uint8_t> bytes, bool poseSmoother, bool autoLogging) {
    // The two bytes of the former layout mean something else at these positions, so they are
    // dropped and the whole content is built from the defaults and the two arguments.
    if (bytes.size() == kOwnFormerSize) bytes.clear();
    // The original length decides which fields are real. A file of 8 bytes keeps its tilt and pose
    // smoother, has bytes 6 to 9 cleared because that field was cut off, and gains byte 10. Bytes
    // past the eleventh are kept as they are.
    const std::size_t held = bytes.size();
    if (held < kSharedLayoutSize) bytes.resize(kSharedLayoutSize, 0);
    // The tilt takes bytes 1 to 4, so a file shorter than 5 bytes holds at most part of it and the
    // whole field is written again.
    if (held < 5) std::memcpy(bytes.data() + 1, &kDefaultTiltDegrees, sizeof kDefaultTiltDegrees);
    // An existing smoother byte is never overwritten; the argument only fills a gap.
    if (held <= kPoseSmootherByte) bytes[kPoseSmootherByte] = poseSmoother ? 1 : 0;
    if (held < 10) std::fill_n(bytes.begin() + 6, 4, 0);  // multi-display mode 0
    bytes[kAutoLoggingByte] = autoLogging ? 1 : 0;
    return bytes;
}

template <typename T>
void put(void* destination, std::size_t size, const T& value) {
    // A destination that is too small is left untouched rather than given part of the value, and
    // the caller gets no sign of it.
    if (size >= sizeof value) std::memcpy(destination, &value, sizeof value);
}

}  // namespace

// Refreshes the members from disk. When the folder is unavailable or the shared file is empty, all
// members keep their current values, the logging folder included.
void WnDeviceNode::loadSettingsFiles() {
    std::lock_guard lock(WnSettingsFileLock());
    const auto folder = configFolder();
    if (!ensureFolder(folder)) return;
    const std::vector<std::uint8_t> bytes = readAll(folder / kSmootherFile);
    if (bytes.empty()) return;
    if (bytes.size() == kOwnFormerSize) {
        poseSmoother_ = bytes[0] != 0;
        autoLogging_ = bytes[1] != 0;
    } else {
        // Each flag is taken only if the file is long enough to hold it, so an 8-byte file updates
        // the pose smoother and leaves auto logging alone.
        if (bytes.size() > kPoseSmootherByte) poseSmoother_ = bytes[kPoseSmootherByte] != 0;
        if (bytes.size() > kAutoLoggingByte) autoLogging_ = bytes[kAutoLoggingByte] != 0;
    }
    std::ifstream folderFile(folder / kFolderFile);
    std::string line;
    // Only the first line counts. A missing file or an empty line selects the default folder.
    if (folderFile && std::getline(folderFile, line) && !line.empty()) {
        loggingFolder_ = ::qxz::ga_dev::Utf8ToWide(line);
    } else {
        loggingFolder_ = defaultLoggingFolder();
    }
}

bool WnDeviceNode::saveSettingsFiles() {
    std::lock_guard lock(WnSettingsFileLock());
    const auto folder = configFolder();
    if (!ensureFolder(folder)) return false;
    // The current file is read again under the same lock, so fields written by other nodes since
    // the last load survive the replacement.
    const auto content = sharedLayoutWith(readAll(folder / kSmootherFile), poseSmoother_, autoLogging_);
    // The folder file is replaced only if the shared file was. Its trailing newline is removed
    // again by getline when it is loaded.
    return ::vaxo::platform::replaceFile(folder / kSmootherFile,
                                         std::string_view(reinterpret_cast<const char*>(content.data()), content.size())) &&
           ::vaxo::platform::replaceFile(folder / kFolderFile, ::qxz::ga_dev::WideToUtf8(loggingFolder_) + '\n');
}

// The caller holds WnNodeLock; the command lock is taken inside it for the camera queries alone.
void WnDeviceNode::startPoseLog() {
    std::uint8_t autoExposure = 0, sensorRange = 0;
    float gain = 0.0f;
    // Without a device the log still starts, with the zero values above in its start call.
    if (device_) {
        std::lock_guard command(WnDeviceCommandLock());
        device_->GetAutoExposure(autoExposure);
        device_->GetCameraGain(gain);
        device_->GetSensorRangeMode(sensorRange);
    }
    poseLog_ = std::make_unique<::qxz::ga_dev::PoseLog>();
    poseLog_->Open(loggingFolder_);
    poseLog_->Start(kPoseLogLabel, identification_[0], ::qxz::ga_dev::Utf8ToWide(identification_[1]), autoExposure != 0,
                    gain, sensorRange, false);
}

// May be called when no log is running.
void WnDeviceNode::stopPoseLog() {
    if (poseLog_) poseLog_->Stop();
    poseLog_.reset();
}

bool WnDeviceNode::DoesSupportSetQueryData(const char* queryKey) {
    TraceScope scope(kWnNodeClass, "DoesSupportSetQueryData");
    if (queryKey == nullptr) return false;
    std::lock_guard lock(WnNodeLock());
    // The table is asked first, so provider_ never sees a key that the node claims.
    if (const auto* key = nodeKey(queryKey)) return key->set;
    return provider_.DoesSupportSet(queryKey);
}

bool WnDeviceNode::DoesSupportGetQueryData(const char* queryKey) {
    TraceScope scope(kWnNodeClass, "DoesSupportGetQueryData");
    if (queryKey == nullptr) return false;
    std::lock_guard lock(WnNodeLock());
    if (const auto* key = nodeKey(queryKey)) return key->get;
    return provider_.DoesSupportGet(queryKey);
}

// The result is a default NodeResult on every path, so a caller cannot tell an ignored key or
// value from an accepted one.
NodeResult WnDeviceNode::SetDataWithQuery(const char* queryKey, const void* value, std::size_t valueSize) {
    TraceScope scope(kWnNodeClass, "SetDataWithQuery");
    // A null value is accepted only with size 0, which gives an empty span. The null key has to be
    // ruled out before a string_view is built from it.
    if (queryKey == nullptr || (value == nullptr && valueSize != 0)) return NodeResult();
    const std::string_view key = queryKey;
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(value), valueSize);
    // Flags change only when at least one byte arrives; an empty value leaves them alone.
    const bool hasByte = !bytes.empty();
    std::lock_guard lock(WnNodeLock());
    if (key == kPauseHeadPose) {
        if (hasByte) paused_ = bytes[0] != 0;
    } else if (key == kAutoLogging) {
        if (hasByte) {
            autoLogging_ = bytes[0] != 0;
            saveSettingsFiles();
        }
    } else if (key == kLoggingFolder) {
        std::u16string folder;
        // The path arrives as little-endian UTF-16, so the bytes 43 00 3A 00 read as "C:". The
        // loop ends at a zero unit, at 248 units or at the end of the data; an odd last byte is
        // ignored, so 5 bytes give two units.
        for (std::size_t i = 0; 2 * i + 1 < bytes.size() && i < kMaxFolderCharsIn; ++i) {
            const char16_t c = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            if (c == u'\0') break;
            folder.push_back(c);
        }
        loggingFolder_ = std::move(folder);
        // An empty folder is saved as an empty line, which the next load turns into the default
        // folder.
        saveSettingsFiles();
    } else if (key == kLoggingCommand) {
        // Only a first byte of 1 starts the log; any other byte, or an empty value, stops it.
        if (hasByte && bytes[0] == 1) {
            startPoseLog();
        } else {
            stopPoseLog();
        }
    } else if (key == kLensShift) {
        if (hasByte) lensShift_ = bytes[0] != 0;
    } else if (key == kEnableStereo) {
        // With auto logging on, switching stereo on also starts the pose log, unless one is
        // running. Switching stereo off does not end it.
        if (autoLogging_ && hasByte && bytes[0] == 1 && !poseLog_) startPoseLog();
        provider_.SetValue(key, bytes);
    } else if (!nodeKey(key)) {
        provider_.SetValue(key, bytes);
    }
    return NodeResult();
}

NodeResult WnDeviceNode::GetDataWithQuery(const char* queryKey, void* destination, std::size_t destinationSize) {
    TraceScope scope(kWnNodeClass, "GetDataWithQuery");
    if (queryKey == nullptr || destination == nullptr) return NodeResult();
    const std::string_view key = queryKey;
    std::lock_guard lock(WnNodeLock());
    auto* out = static_cast<std::uint8_t*>(destination);
    if (key == kPauseHeadPose) {
        put(destination, destinationSize, static_cast<std::uint8_t>(paused_));
    } else if (key == kPoseSmoother || key == kAutoLogging || key == kLoggingFolder) {
        // The shared file may have been changed by another node, so these keys are answered from
        // disk and not from the values in memory.
        loadSettingsFiles();
        if (key == kPoseSmoother) put(destination, destinationSize, static_cast<std::uint8_t>(poseSmoother_));
        if (key == kAutoLogging) put(destination, destinationSize, static_cast<std::uint8_t>(autoLogging_));
        // Room for the terminator is required, which also keeps the subtraction below from
        // wrapping around. A destination of 20 bytes holds 10 units, so at most 9 characters are
        // copied and a zero unit follows.
        if (key == kLoggingFolder && destinationSize >= sizeof(char16_t)) {
            const std::size_t chars =
                std::min({loggingFolder_.size(), kMaxFolderCharsOut, destinationSize / sizeof(char16_t) - 1});
            std::memcpy(out, loggingFolder_.data(), chars * sizeof(char16_t));
            std::memset(out + chars * sizeof(char16_t), 0, sizeof(char16_t));
        }
    } else if (key == kLensShift) {
        put(destination, destinationSize, static_cast<std::uint8_t>(lensShift_));
    } else if (key == kVolumeNotify) {
        // Without a notifier the destination is left as the caller passed it.
        if (notifier_) put(destination, destinationSize, notifier_->LastVolume());
    } else if (key == kShaderParam) {
        // The compensated value in this record is the one from the last ShaderParam output, or the
        // one read at start if there was none; it is not recomputed here.
        put(destination, destinationSize, calibration_.shader);
    } else if (key == kCameraImageData || key == kCameraImageInfo || key == kCameraWindow) {
        // Supported so that clients asking every node get an answer; this display has no camera.
    } else {
        provider_.GetValue(key, std::span(out, destinationSize));
    }
    return NodeResult();
}

}  // namespace com::vaxo::zkt::small_dev
