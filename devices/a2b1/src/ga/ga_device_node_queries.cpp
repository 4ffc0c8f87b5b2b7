// The setting queries the MORV-A2 node answers itself; every other key goes to the provider.
#include "a2b1/ga/ga_device_node.hpp"

#include "ga_node_shared.hpp"

#include <middleware/trace/trace_scope.hpp>

#include <algorithm>
#include <cstring>

namespace qxz::ga_dev {

using vaxo::zorq::chrome_tracing_profiler::TraceScope;

namespace {

// Answers get and set requests by key: keys in the two tables are handled on the node's own
// fields, and the others go to provider_. The public calls take the node mutex and return the same
// default result whatever happens, so a value of the wrong size or an unknown key is not reported
// to the caller. handleOwnGet and handleOwnSet return whether the key belongs to the node, not
// whether the request worked. The stereo key is shared: the node reacts to it first, and the
// provider then receives it too.
constexpr std::string_view kCameraWindow = "zkt_camera_window_enabled";
constexpr std::string_view kCameraImageInfo = "zkt-camera-image-info";
constexpr std::string_view kCameraImageData = "zkt-camera-image-data";
constexpr std::string_view kPauseHeadPose = "zkt-pause-headpose";
constexpr std::string_view kLensShift = "ga-lens-shift-enabled";
constexpr std::string_view kLetterBox = "ga-display-letter-box";
constexpr std::string_view kSystemTilt = "ga-system-tilt-degree";
constexpr std::string_view kTilt = "ga-tilt-degree";
constexpr std::string_view kForce90 = "ga-force-90degree";
constexpr std::string_view kPoseSmoother = "ga-pose-smoother-enabled";
constexpr std::string_view kPerformancePriority = "ga-performance-priority-enabled";
constexpr std::string_view kMultiDisplayMode = "ga-multi-display-mode";
constexpr std::string_view kLoggingFolder = "zkt-set-logging-folder-path";
constexpr std::string_view kPriorityInProgress = "ga-is-performance-priority-in-progress";
constexpr std::string_view kAutoLogging = "zkt-auto-logging-enabled";
constexpr std::string_view kLoggingCommand = "zkt-logging-start-stop-command";
constexpr std::string_view kForce90AlsoPose = "ga-force-90degree-also-pose";
constexpr std::string_view kEnableStereo = "enable-stereo";

// The two tables differ on purpose of use: the image and priority keys can only be read, while the
// logging command, the stereo key and the also-pose key can only be set. A key added to a table
// needs its own branch in the matching handler.
constexpr std::string_view kOwnGetKeys[] = {
    kCameraWindow, kCameraImageInfo, kCameraImageData, kPauseHeadPose, kLensShift,
    kLetterBox,    kSystemTilt,      kTilt,            kForce90,       kPoseSmoother,
    kPerformancePriority, kMultiDisplayMode, kLoggingFolder, kPriorityInProgress, kAutoLogging,
};
constexpr std::string_view kOwnSetKeys[] = {
    kCameraWindow, kPauseHeadPose, kLensShift, kLetterBox, kSystemTilt, kTilt, kForce90,
    kPoseSmoother, kMultiDisplayMode, kAutoLogging, kLoggingFolder, kLoggingCommand, kForce90AlsoPose,
    kEnableStereo,
};
// Breaks the build when a key is added or dropped without the count being updated.
static_assert(std::size(kOwnGetKeys) == 15 && std::size(kOwnSetKeys) == 14);

template <std::size_t N>
bool listed(const std::string_view (&keys)[N], std::string_view key) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// A string_view must not be built from a null pointer, so null becomes an empty key.
std::string_view keyOf(const char* key) { return key != nullptr ? std::string_view(key) : std::string_view{}; }

template <typename T>
bool put(std::uint8_t* out, std::size_t size, T value) {
    // The type T sets the number of bytes written. Flags are therefore put as uint8_t explicitly,
    // since a plain 1 or 0 would be an int and write four bytes.
    if (out == nullptr || size < sizeof value) return false;
    std::memcpy(out, &value, sizeof value);
    return true;
}

template <typename T>
bool take(const std::uint8_t* value, std::size_t size, T& out) {
    // On failure out keeps its value. A longer buffer is accepted, and its extra bytes are
    // ignored.
    if (value == nullptr || size < sizeof out) return false;
    std::memcpy(&out, value, sizeof out);
    return true;
}

bool flag(const std::uint8_t* value, std::size_t size, bool& out) {
    std::uint8_t byte = 0;
    if (!take(value, size, byte)) return false;
    // Any nonzero byte counts as true.
    out = byte != 0;
    return true;
}

}  // namespace

bool GaDeviceNode::DoesSupportGetQueryData(const char* queryKey) {
    TraceScope scope("GaDeviceNode::", "DoesSupportGetQueryData");
    std::lock_guard lock(node_shared::NodeMutex());
    const auto key = keyOf(queryKey);
    return listed(kOwnGetKeys, key) || provider_.DoesSupportGet(key);
}

bool GaDeviceNode::DoesSupportSetQueryData(const char* queryKey) {
    TraceScope scope("GaDeviceNode::", "DoesSupportSetQueryData");
    std::lock_guard lock(node_shared::NodeMutex());
    const auto key = keyOf(queryKey);
    // Support for the stereo key is left to the provider's answer, since the provider is the one
    // that receives the value in the end.
    return (key != kEnableStereo && listed(kOwnSetKeys, key)) || provider_.DoesSupportSet(key);
}

NodeResult GaDeviceNode::GetDataWithQuery(const char* queryKey, void* destination, std::size_t destinationSize) {
    TraceScope scope("GaDeviceNode::", "GetDataWithQuery");
    std::lock_guard lock(node_shared::NodeMutex());
    const auto key = keyOf(queryKey);
    if (!handleOwnGet(key, static_cast<std::uint8_t*>(destination), destinationSize)) {
        provider_.GetValue(key, destination, destinationSize);
    }
    return NodeResult{};
}

NodeResult GaDeviceNode::SetDataWithQuery(const char* queryKey, const void* value, std::size_t valueSize) {
    TraceScope scope("GaDeviceNode::", "SetDataWithQuery");
    std::lock_guard lock(node_shared::NodeMutex());
    const auto key = keyOf(queryKey);
    // The node's own handling runs first, so its parameter 30 command goes out before the provider
    // sees the stereo value.
    if (!handleOwnSet(key, static_cast<const std::uint8_t*>(value), valueSize) || key == kEnableStereo) {
        provider_.SetValue(key, value, valueSize);
    }
    return NodeResult{};
}

// True when the key is one of the node's own; the value is written only when it can be had
// and fits.
bool GaDeviceNode::handleOwnGet(std::string_view key, std::uint8_t* out, std::size_t size) {
    if (!listed(kOwnGetKeys, key)) return false;
    if (key == kCameraWindow) {
        put<std::uint8_t>(out, size, cameraWindow_ ? 1 : 0);
    } else if (key == kCameraImageInfo) {
        // StartCapture is what fills imageFormat_, so asking for the image info also starts the
        // camera. If the camera does not open, the last known format is reported.
        if (uvc_ && uvc_->Open() == 0) uvc_->StartCapture(&imageFormat_);
        const std::int32_t info[3] = {imageFormat_.width, imageFormat_.height, imageFormat_.bitCount / 8};
        if (out != nullptr && size >= sizeof info) std::memcpy(out, info, sizeof info);
    } else if (key == kCameraImageData) {
        // Bytes in one image: 640 by 480 at 24 bits gives 921600. Starting with size_t keeps the
        // product from being computed in 32 bits on a 64-bit build. A format that is still zero
        // gives 0, and nothing is copied.
        const std::size_t frame = std::size_t{imageFormat_.bitCount} * static_cast<std::uint32_t>(imageFormat_.height) *
                                  static_cast<std::uint32_t>(imageFormat_.width) / 8;
        if (frame != 0 && uvc_ && out != nullptr && size >= frame) uvc_->GetFrame(out, frame);
    } else if (key == kPauseHeadPose) {
        put<std::uint8_t>(out, size, pauseHeadPose_ ? 1 : 0);
    } else if (key == kLensShift) {
        put<std::uint8_t>(out, size, lensShift_ ? 1 : 0);
    } else if (key == kForce90) {
        put<std::uint8_t>(out, size, node_shared::force90Degree ? 1 : 0);
    } else if (key == kPriorityInProgress) {
        put<std::uint8_t>(out, size, performancePriorityInProgress_ ? 1 : 0);
    } else if (key == kTilt) {
        // Offered for reading, but nothing answers it.
    } else {
        // The remaining keys come from the saved settings, which are loaded again before each
        // answer.
        LoadSettings();
        if (key == kLetterBox) put<std::uint8_t>(out, size, letterBox_ ? 1 : 0);
        if (key == kSystemTilt) put(out, size, node_shared::systemTiltDegree);
        if (key == kPoseSmoother) put<std::uint8_t>(out, size, poseSmoother_ ? 1 : 0);
        if (key == kPerformancePriority) {
            // Tells whether priority is wanted and the display qualifies for it; the in-progress
            // key tells whether it has been switched on.
            put<std::uint8_t>(out, size, letterBox_ && !legacyFirmware_ && panel4K_ ? 1 : 0);
        }
        if (key == kMultiDisplayMode) put(out, size, multiDisplayMode_);
        if (key == kAutoLogging) put<std::uint8_t>(out, size, autoLogging_ ? 1 : 0);
        if (key == kLoggingFolder) {
            // Counts the terminator: a folder of 10 characters needs 22 bytes. A smaller buffer
            // gets nothing rather than a cut path.
            const std::size_t bytes = (loggingFolder_.size() + 1) * sizeof(char16_t);
            if (out != nullptr && size >= bytes) std::memcpy(out, loggingFolder_.c_str(), bytes);
        }
    }
    return true;
}

bool GaDeviceNode::handleOwnSet(std::string_view key, const std::uint8_t* value, std::size_t size) {
    if (!listed(kOwnSetKeys, key)) return false;
    bool on = false;
    std::int32_t number = 0;
    if (key == kCameraWindow) {
        // A bad value still returns true, because the key is the node's own and must not be passed
        // on to the provider.
        if (!flag(value, size, on) || !device_) return true;
        if (on) {
            OpenCameraWindow();
        } else {
            CloseCameraWindow();
        }
    } else if (key == kPauseHeadPose) {
        if (flag(value, size, on)) pauseHeadPose_ = on;
    } else if (key == kLensShift) {
        if (flag(value, size, on)) lensShift_ = on;
    } else if (key == kLetterBox) {
        if (!flag(value, size, on)) return true;
        // Switching off is accepted on any display; switching on needs firmware that is not legacy
        // and a 4K panel.
        if (!on || (!legacyFirmware_ && panel4K_)) {
            letterBox_ = on;
            SaveSettings();
            if (!on) {
                // Off reaches the display at once, whereas on takes effect with the next stereo
                // request.
                if (device_) device_->SetParam30(0);
                performancePriorityInProgress_ = false;
            }
        }
    } else if (key == kSystemTilt) {
        if (!take(value, size, number)) return true;
        node_shared::systemTiltDegree = node_shared::TiltInRange(number);
        node_shared::DeriveTiltDegree();
        SaveSettings();
    } else if (key == kTilt) {
        // Unlike the system tilt, this value is not saved.
        if (take(value, size, number)) node_shared::tiltDegree = node_shared::TiltInRange(number);
    } else if (key == kForce90) {
        if (!flag(value, size, on)) return true;
        node_shared::force90Degree = on;
        // Smoothing needs both the smoother setting and the forced 90 degrees, so the setter of
        // either one works out the combination again.
        if (hid_) hid_->SetSmoothingEnabled(poseSmoother_ && on);
    } else if (key == kPoseSmoother) {
        if (!flag(value, size, on)) return true;
        poseSmoother_ = on;
        SaveSettings();
        if (hid_) hid_->SetSmoothingEnabled(poseSmoother_ && node_shared::force90Degree);
    } else if (key == kMultiDisplayMode) {
        if (!take(value, size, number)) return true;
        multiDisplayMode_ = number;
        SaveSettings();
    } else if (key == kAutoLogging) {
        if (!flag(value, size, on)) return true;
        autoLogging_ = on;
        SaveSettings();
    } else if (key == kLoggingFolder) {
        if (value == nullptr) return true;
        std::u16string folder;
        // Takes whole 16-bit units only: 7 bytes give at most 3 characters. It stops at a
        // terminator, at the end of the data or at the length limit, so the text need not be
        // terminated.
        for (std::size_t i = 0; (i + 1) * sizeof(char16_t) <= size && folder.size() < kMaxLoggingFolderChars; ++i) {
            char16_t c;
            std::memcpy(&c, value + i * 2, sizeof c);
            if (c == u'\0') break;
            folder.push_back(c);
        }
        loggingFolder_ = std::move(folder);
        SaveSettings();
    } else if (key == kLoggingCommand) {
        std::uint8_t command = 0;
        if (!take(value, size, command)) return true;
        // Any command other than 1 stops the log, and so does 1 when there is no device.
        if (command == 1 && device_) {
            StartPoseLog();
        } else {
            StopPoseLog();
        }
    } else if (key == kForce90AlsoPose) {
        // Sets smoothing directly and leaves both stored flags alone, so the next change to either
        // flag overrides it.
        if (flag(value, size, on) && hid_) hid_->SetSmoothingEnabled(on);
    } else if (key == kEnableStereo) {
        std::uint8_t v = 0;
        if (!take(value, size, v)) return true;
        // Automatic logging begins with stereo, but a log already running is left alone. The value
        // has to be exactly 1 here, not just nonzero.
        if (autoLogging_ && v == 1 && !poseLog_ && device_) StartPoseLog();
        if (!legacyFirmware_ && panel4K_ && v == 1 && device_) {
            // The stored letter box choice is applied to the display here, and the in-progress
            // flag follows it.
            device_->SetParam30(letterBox_ ? 1 : 0);
            performancePriorityInProgress_ = letterBox_;
        }
    }
    return true;
}

}  // namespace qxz::ga_dev
