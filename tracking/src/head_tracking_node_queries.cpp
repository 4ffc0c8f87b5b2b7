// The settings queries of the head-tracking node, the camera window and the pose log.
#include "single_camera_head_tracking_node.hpp"

#include <a2b1/common/pose_log.hpp>
#include <middleware/trace/trace_scope.hpp>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vaxo::zorq::single_camera_head_tracking_node {
namespace {

using chrome_tracing_profiler::TraceScope;
using xr_recognizer_node_if::NodeResultBuilder;

constexpr NodeResultBuilder kQueryResult("[single-camera-head-tracking-node] ");
constexpr std::string_view kQueryClass = "SingleCameraHeadTrackingNode::";

constexpr std::string_view kCameraWindowKey = "zkt_camera_window_enabled";
constexpr std::string_view kPauseKey = "zkt-pause-headpose";
constexpr std::string_view kLensShiftKey = "ga-lens-shift-enabled";
constexpr std::string_view kRestartKey = "zkt-restart-head-tracking";
constexpr std::string_view kTrackingModeKey = "zkt_tracking_mode";
constexpr std::string_view kAutoLoggingKey = "zkt-auto-logging-enabled";
constexpr std::string_view kLoggingFolderKey = "zkt-set-logging-folder-path";
constexpr std::string_view kLoggingCommandKey = "zkt-logging-start-stop-command";
constexpr std::string_view kImageInfoKey = "zkt-camera-image-info";
constexpr std::string_view kImageDataKey = "zkt-camera-image-data";

// These lists only answer the support questions. The branches in SetDataWithQuery and
// GetDataWithQuery are separate, so a new key has to be added in both places.
constexpr std::string_view kSetKeys[] = {kCameraWindowKey, kPauseKey,       kLensShiftKey,     kRestartKey,
                                         kTrackingModeKey, kAutoLoggingKey, kLoggingFolderKey, kLoggingCommandKey};
constexpr std::string_view kGetKeys[] = {kCameraWindowKey, kPauseKey,         kLensShiftKey, kTrackingModeKey,
                                         kAutoLoggingKey,  kLoggingFolderKey, kImageInfoKey, kImageDataKey};
// The logging folder arrives as wide characters, at most 248 of them.
constexpr std::size_t kMaxFolderCharacters = 248;
// The camera image when a window opens before the first frame.
constexpr int kDefaultImageWidth = 648, kDefaultImageHeight = 474;

template <std::size_t N>
bool Contains(const std::string_view (&keys)[N], const char* key) {
    // Keys are compared by content. The null test must come first, since building a string_view
    // from null is not allowed.
    return key != nullptr && std::find(std::begin(keys), std::end(keys), std::string_view(key)) != std::end(keys);
}

// The size is tested before the pointer is read, so a null value is fine as long as its size is 0.
bool FlagOf(const void* value, std::size_t size) {
    return size >= 1 && *static_cast<const std::uint8_t*>(value) != 0;
}

// Copies no more than the capacity and does not report a cut: a four-byte value with capacity 2
// delivers two bytes. A null destination is skipped, and the query still succeeds.
void Reply(void* destination, std::size_t capacity, const void* data, std::size_t size) {
    if (destination != nullptr) std::memcpy(destination, data, std::min(capacity, size));
}

}  // namespace

bool SingleCameraHeadTrackingNode::DoesSupportSetQueryData(const char* key) { return Contains(kSetKeys, key); }
bool SingleCameraHeadTrackingNode::DoesSupportGetQueryData(const char* key) { return Contains(kGetKeys, key); }

NodeResult SingleCameraHeadTrackingNode::SetDataWithQuery(const char* queryKey, const void* value,
                                                          std::size_t valueSize) {
    TraceScope scope(kQueryClass, "SetDataWithQuery");
    const std::string_view key(queryKey != nullptr ? queryKey : "");
    // From here a null value acts as an empty one: flags turn off, the folder becomes empty and
    // the tracking mode is refused.
    if (value == nullptr) valueSize = 0;
    if (key == kCameraWindowKey) {
        if (FlagOf(value, valueSize)) {
            openCameraWindow();
        } else {
            closeCameraWindow();
        }
    } else if (key == kPauseKey) {
        paused_ = FlagOf(value, valueSize);
    } else if (key == kLensShiftKey) {
        lensShift_ = FlagOf(value, valueSize);
    } else if (key == kRestartKey) {
        // Restarting means setting the current mode again; before the tracker is initialised it
        // does nothing.
        if (trackerInitialised_) morvd::xr::TrackerCoreSetMode(trackingMode_.load(), false);
    } else if (key == kTrackingModeKey) {
        if (valueSize < sizeof(std::int32_t)) return kQueryResult.error("The tracking mode needs four bytes.");
        std::int32_t mode = 0;
        // Copied bytewise because the caller's buffer need not be aligned for an int.
        std::memcpy(&mode, value, sizeof mode);
        // Stored even while the tracker is not initialised, so that queries and a later restart
        // see the new mode.
        trackingMode_ = mode;
        if (trackerInitialised_) morvd::xr::TrackerCoreSetMode(mode, false);
    } else if (key == kAutoLoggingKey) {
        // Held across the change and the save, so two callers cannot interleave between them.
        std::lock_guard guard(settingsLock_);
        fileSettings_.autoLogging = FlagOf(value, valueSize);
        saveNodeSettings(fileSettings_);
    } else if (key == kLoggingFolderKey) {
        // Counts whole characters, so an odd last byte is dropped: 11 bytes give 5 characters.
        const std::size_t available = std::min(valueSize / sizeof(char16_t), kMaxFolderCharacters);
        std::u16string folder(available, u'\0');
        if (available > 0) std::memcpy(folder.data(), value, available * sizeof(char16_t));
        // Cuts at the first zero character. Without one, find returns npos and the minimum keeps
        // the full length.
        folder.resize(std::min(folder.find(u'\0'), folder.size()));
        std::lock_guard guard(settingsLock_);
        fileSettings_.loggingFolder = folder;
        saveNodeSettings(fileSettings_);
    } else if (key == kLoggingCommandKey) {
        // Only the value 1 starts a log; any other byte, or no value, stops it. This is stricter
        // than FlagOf, which takes every nonzero byte as on.
        if (valueSize >= 1 && *static_cast<const std::uint8_t*>(value) == 1) {
            startPoseLog();
        } else {
            stopPoseLog();
        }
    }
    return kQueryResult.success();
}

// Values are copied out while the lock that guards them is held. Unlike SetDataWithQuery, a key
// that matches no branch is an error here.
NodeResult SingleCameraHeadTrackingNode::GetDataWithQuery(const char* queryKey, void* destination,
                                                          std::size_t capacity) {
    TraceScope scope(kQueryClass, "GetDataWithQuery");
    const std::string_view key(queryKey != nullptr ? queryKey : "");
    const auto flag = [&](bool on) {
        const std::uint8_t b = on ? 1 : 0;
        Reply(destination, capacity, &b, 1);
    };
    if (key == kCameraWindowKey) {
        std::lock_guard guard(outputsLock_);
        flag(window_ != nullptr);
    } else if (key == kPauseKey) {
        flag(paused_);
    } else if (key == kLensShiftKey) {
        flag(lensShift_);
    } else if (key == kTrackingModeKey) {
        const std::int32_t mode = trackingMode_.load();
        Reply(destination, capacity, &mode, sizeof mode);
    } else if (key == kAutoLoggingKey) {
        std::lock_guard guard(settingsLock_);
        flag(fileSettings_.autoLogging);
    } else if (key == kLoggingFolderKey) {
        std::lock_guard guard(settingsLock_);
        // Loaded again before answering, so the reply comes from the reloaded settings and not
        // from the copy held until now.
        loadNodeSettings(fileSettings_);
        const std::u16string& folder = fileSettings_.loggingFolder;
        // The extra character is the closing zero; a buffer that is too small receives the text
        // without it.
        Reply(destination, capacity, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
    } else if (key == kImageInfoKey) {
        std::lock_guard guard(imageLock_);
        // Columns, rows and bytes per pixel: their product is the buffer size the image data query
        // needs. The crop may change between the two queries, and then Reply's limit keeps the
        // copy within the capacity.
        const std::int32_t info[3] = {crop_.cols, crop_.rows, 3};
        Reply(destination, capacity, info, sizeof info);
    } else if (key == kImageDataKey) {
        std::lock_guard guard(imageLock_);
        // Without an image the query succeeds and leaves the destination untouched.
        if (!crop_.empty()) {
            // A member reused from call to call, which is why it may only be touched under
            // imageLock_.
            std::vector<std::uint8_t>& buffer = imageQueryBuffer_;
            const std::size_t bytes = static_cast<std::size_t>(crop_.rows) * static_cast<std::size_t>(crop_.cols) * 3;
            buffer.resize(bytes);
            std::size_t at = 0;
            // Writes the bottom row first and repeats each grey value three times: rows (1, 2) and
            // (3, 4) become 3 3 3 4 4 4 1 1 1 2 2 2. The row pointer is fetched anew each time
            // because a crop's rows need not be adjacent in memory.
            for (int row = crop_.rows - 1; row >= 0; --row) {
                const std::uint8_t* p = crop_.ptr<std::uint8_t>(row);
                for (int x = 0; x < crop_.cols; ++x, at += 3) buffer[at] = buffer[at + 1] = buffer[at + 2] = p[x];
            }
            Reply(destination, capacity, buffer.data(), bytes);
        }
    } else {
        return kQueryResult.error("Received an unsupported query name.");
    }
    return kQueryResult.success();
}

// An earlier window is closed first, so at most one is kept per call. The new view is built and
// opened before the lock is taken, so users of outputsLock_ do not wait for it.
void SingleCameraHeadTrackingNode::openCameraWindow() {
    closeCameraWindow();
    const int width = imageWidth_.load() > 0 ? imageWidth_.load() : kDefaultImageWidth;
    const int height = imageHeight_.load() > 0 ? imageHeight_.load() : kDefaultImageHeight;
    std::unique_ptr<CameraView> view = viewFactory_(width - 2 * kCropLeft, height - 2 * kCropTop);
    view->Open();
    std::lock_guard guard(outputsLock_);
    // The window and its size change under one lock, so a reader holding it sees a matching set.
    window_ = std::move(view);
    windowWidth_ = width - 2 * kCropLeft;
    windowHeight_ = height - 2 * kCropTop;
}

// The window is taken out under the lock and closed after its release. Others find no window from
// that moment, and a second call has nothing to close.
void SingleCameraHeadTrackingNode::closeCameraWindow() {
    std::unique_ptr<CameraView> view;
    {
        std::lock_guard guard(outputsLock_);
        view = std::move(window_);
    }
    if (view != nullptr) view->Close();
}

void SingleCameraHeadTrackingNode::startPoseLog() {
    // The folder is copied and settingsLock_ released before outputsLock_ is taken; the two are
    // not nested here, so no lock order arises.
    std::u16string folder;
    {
        std::lock_guard guard(settingsLock_);
        folder = fileSettings_.loggingFolder;
    }
    std::lock_guard guard(outputsLock_);
    // Needed before make_unique, which would otherwise build the new log while the old one still
    // exists.
    poseLog_.reset();  // its destruction stops it
    const CameraUserValues user = cameraUser_ != nullptr ? *cameraUser_ : CameraUserValues{};
    poseLog_ = std::make_unique<qxz::ga_dev::PoseLog>();
    poseLog_->Open(folder);
    poseLog_->Start("A1", narrowSuffix_, wideSuffix_, user.autoExposure != 0, user.gain, -1, false);
}

void SingleCameraHeadTrackingNode::stopPoseLog() {
    std::lock_guard guard(outputsLock_);
    // Stopping without a running log does nothing, so the command may be repeated.
    if (poseLog_ == nullptr) return;
    poseLog_->Stop();
    poseLog_.reset();
}

}  // namespace vaxo::zorq::single_camera_head_tracking_node
