/*
 * Turns camera input into head-pose records. The newest intrinsic, image, extrinsic and display
 * inputs are stored as they arrive, and an output request then runs the whole chain: undistort,
 * crop, track the face, compute three view poses. Tracker and undistortion maps are set up on the
 * first request that finds all four inputs, from the image size and intrinsics of that moment. A
 * frame without a usable face still gives a record, with its tracked flag clear; a tracker that
 * cannot start gives none. When imageLock_ and outputsLock_ are both held, imageLock_ is taken
 * first.
 */
#include "single_camera_head_tracking_node.hpp"

#include <a2b1/common/camera_window.hpp>
#include <a2b1/common/pose_log.hpp>
#include <middleware/records/camera_image.hpp>
#include <middleware/records/display_spec.hpp>
#include <middleware/trace/trace_scope.hpp>
#include <platform/os/clock.hpp>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string_view>

namespace vaxo::zorq::single_camera_head_tracking_node {
namespace {

using chrome_tracing_profiler::TraceScope;
using xr_recognizer_node_if::NodeResultBuilder;

constexpr NodeResultBuilder kResult("[single-camera-head-tracking-node] ");
constexpr std::string_view kClass = "SingleCameraHeadTrackingNode::";
constexpr std::string_view kUnsupportedName = "Received an unsupported data name.";
constexpr std::string_view kTrackerInitFailed = "Failed to initialize tracker core";

// One refresh time for every node of the process.
std::atomic<std::uint64_t> gLastWindowRefreshNs{0};

class A2b1CameraView final : public CameraView {
public:
    A2b1CameraView(int width, int height) : window_("", width, height, 3) {}
    void Open() override { window_.Open(); }
    void Close() override { window_.Close(); }
    void UpdateImage(std::uint8_t* frame, int left, int top, int right, int bottom, float certainty) override {
        window_.UpdateImage(frame, {left, top, right, bottom}, certainty);
    }

private:
    qxz::ga_dev::CameraWindow window_;
};

// Bottom-up rows, each grey value three times.
void FillBottomUp24(const cv::Mat& grey, std::vector<std::uint8_t>& out) {
    // Expects one byte per pixel. A 2x2 image with rows 1 2 and 3 4 becomes 12 bytes: 3 3 3 4 4 4
    // 1 1 1 2 2 2, with no padding between rows.
    out.resize(static_cast<std::size_t>(grey.rows) * static_cast<std::size_t>(grey.cols) * 3);
    std::size_t at = 0;
    for (int row = grey.rows - 1; row >= 0; --row) {
        const std::uint8_t* p = grey.ptr<std::uint8_t>(row);
        for (int x = 0; x < grey.cols; ++x) {
            out[at++] = p[x];
            out[at++] = p[x];
            out[at++] = p[x];
        }
    }
}

}  // namespace

SingleCameraHeadTrackingNode::SingleCameraHeadTrackingNode(std::string name)
    : name_(std::move(name)), viewFactory_([](int w, int h) { return std::make_unique<A2b1CameraView>(w, h); }) {}

// Defined here because the header only forward-declares PoseLog, and destroying poseLog_ needs the
// complete type. Window and log are also closed for a node dropped without onStop.
SingleCameraHeadTrackingNode::~SingleCameraHeadTrackingNode() {
    closeCameraWindow();
    stopPoseLog();
}

NodeResult SingleCameraHeadTrackingNode::onStart() {
    TraceScope scope(kClass, "onStart");
    const CameraUserValues values = CurrentCameraUserSettingsStore()->load();
    {
        std::lock_guard guard(outputsLock_);
        cameraUser_ = std::make_unique<CameraUserValues>(values);
    }
    // A stored mode of 0 runs as 2. cameraUser_ keeps the stored value, so onStop sees a
    // difference and saves 2.
    trackingMode_ = values.trackingMode == 0 ? 2 : values.trackingMode;
    bool autoLogging = false;
    {
        std::lock_guard guard(settingsLock_);
        loadNodeSettings(fileSettings_);
        autoLogging = fileSettings_.autoLogging;
    }
    if (autoLogging) {
        // The settings lock is already released here, and the outputs lock is held just for the
        // look at poseLog_, so startPoseLog runs with neither held.
        bool running = false;
        {
            std::lock_guard guard(outputsLock_);
            running = poseLog_ != nullptr;
        }
        if (!running) startPoseLog();
    }
    return kResult.success();
}

NodeResult SingleCameraHeadTrackingNode::onStop() {
    TraceScope scope(kClass, "onStop");
    stopPoseLog();
    closeCameraWindow();
    {
        std::lock_guard guard(imageLock_);
        crop_.release();
        imageQueryBuffer_.clear();
        imageQueryBuffer_.shrink_to_fit();
    }
    // Moved out under the lock so that the compare and the save run without it. The move leaves
    // cameraUser_ null, so a second onStop without a start in between saves nothing.
    std::unique_ptr<CameraUserValues> user;
    {
        std::lock_guard guard(outputsLock_);
        user = std::move(cameraUser_);
    }
    if (user != nullptr && trackingMode_.load() != user->trackingMode) {
        CurrentCameraUserSettingsStore()->saveTrackingMode(trackingMode_.load());
    }
    return kResult.success();
}

NodeResult SingleCameraHeadTrackingNode::onInputDataUpdated(const char* dataName, const std::uint8_t* records,
                                                            std::int32_t count) {
    TraceScope scope(kClass, "onInputDataUpdated");
    // Rejecting counts below 1 first keeps the (count - 1) offsets below from going negative.
    if (count <= 0 || records == nullptr) return kResult.error("Input data does not exist.");
    const std::string_view name(dataName != nullptr ? dataName : "");
    if (name == camera_intrinsic::CameraIntrinsic::kDataName) {
        TraceScope step(kClass, "exeCameraIntrinsicProcess");
        // Only the last record of a batch counts: with count 3 the first two are skipped. memcpy
        // makes no demand on the alignment of the bytes.
        std::memcpy(&intrinsic_, records + (count - 1) * sizeof(intrinsic_), sizeof(intrinsic_));
        intrinsicUpdated_ = true;
    } else if (name == camera_image::CameraImage::kDataName) {
        TraceScope step(kClass, "exeCreateCameraImage");
        const std::uint8_t* last = records + static_cast<std::size_t>(count - 1) * sizeof(camera_image::CameraImage);
        // Mirrors the five leading 32-bit fields, 20 bytes, so the header can be checked without
        // copying the large pixel array. The assertion stops the build if the record layout moves
        // away from this.
        struct {
            std::int32_t width, height, channels, reserved, type;
        } head;
        static_assert(sizeof(head) == offsetof(camera_image::CameraImage, data));
        std::memcpy(&head, last, sizeof(head));
        const int type = head.type;
        // These values come from the record, so they are checked before the element size is
        // computed and before a Mat is laid over the bytes.
        if (head.width <= 0 || head.height <= 0 || type < 0 || type >= CV_DEPTH_MAX * CV_CN_MAX) {
            return kResult.error("Received a camera image of an invalid size.");
        }
        // Widened before multiplying, so large dimensions do not overflow int. A 640 x 480 image
        // of three 8-bit channels gives 921600 bytes.
        const std::size_t bytes = static_cast<std::size_t>(head.width) * static_cast<std::size_t>(head.height) *
                                  CV_ELEM_SIZE(type);
        if (bytes > camera_image::CameraImage::kMaxPixelBytes) {
            return kResult.error("Received a camera image larger than its record.");
        }
        const cv::Mat wrapped(head.height, head.width, type,
                              const_cast<std::uint8_t*>(last + offsetof(camera_image::CameraImage, data)));
        // The wrapped Mat only points into the caller's records; the clone owns its pixels and can
        // be used after this call returns.
        cameraImage_ = wrapped.clone();
        imageWidth_ = head.width;
        imageHeight_ = head.height;
        imageUpdated_ = true;
    } else if (name == camera_extrinsic::CameraExtrinsic::kDataName) {
        TraceScope step(kClass, "exeCameraExtrinsicProcess");
        std::memcpy(&extrinsic_, records + (count - 1) * sizeof(extrinsic_), sizeof(extrinsic_));
        extrinsicUpdated_ = true;
    } else if (name == display_spec::DisplaySpec::kDataName) {
        TraceScope step(kClass, "exeDisplaySpecProcess");
        display_spec::DisplaySpec spec;
        std::memcpy(&spec, records + (count - 1) * sizeof(spec), sizeof(spec));
        displayBox_ = MakeDisplayBox(spec);
        displayUpdated_ = true;
    } else {
        return kResult.error(kUnsupportedName);
    }
    return kResult.success();
}

NodeResult SingleCameraHeadTrackingNode::onOutputData(const char* dataName, std::uint8_t* destination, bool* updated) {
    TraceScope scope(kClass, "onOutputData");
    *updated = false;
    // All four inputs must have arrived once. Afterwards only the image flag is cleared here, so a
    // new output needs a new image while the other three inputs are reused.
    if (!intrinsicUpdated_ || !imageUpdated_ || !extrinsicUpdated_ || !displayUpdated_) {
        return kResult.notYet("InputData has not been updated yet.");
    }
    if (dataName == nullptr || std::string_view(dataName) != head_pose::HeadPose::kDataName) {
        return kResult.error(kUnsupportedName);
    }
    // The returned result is not looked at: failure to start shows in trackerInitialised_, and a
    // frame without a usable face shows in faceValid_.
    exeTrackerCoreProcess();
    if (!trackerInitialised_) {
        // Without its parameter file or face model the tracker cannot start: this node waits
        // (face-valid clear, nothing published) rather than failing the graph every client shares.
        imageUpdated_ = false;
        NodeResult waiting = kResult.notYet(kTrackerInitFailed);
        waiting.code = -1;  // a lasting failure, reported to the clients, not a passing wait
        return waiting;
    }
    exeHeadPoseProcess();
    record_.tracked = faceValid_ ? 1 : 0;
    // The destination must hold the size that getOutputDataSize reports. With no valid face the
    // views are still computed from what headTrack_ holds, so readers must check tracked first.
    std::memcpy(destination, &record_, sizeof(record_));
    imageUpdated_ = false;
    {
        std::lock_guard guard(outputsLock_);
        if (poseLog_ != nullptr) poseLog_->WritePose(record_.views[0].position[0], record_.views[0].position[1], faceValid_);
    }
    *updated = true;
    return kResult.success();
}

// Leaves all state alone: inputs, tracker and last face result carry on as before.
NodeResult SingleCameraHeadTrackingNode::onReset() {
    TraceScope scope(kClass, "onReset");
    return kResult.success();
}

NodeResult SingleCameraHeadTrackingNode::getOutputDataSize(const char* dataName, std::int32_t* size) {
    TraceScope scope(kClass, "getOutputDataSize");
    if (dataName != nullptr && std::string_view(dataName) == head_pose::HeadPose::kDataName) {
        *size = sizeof(head_pose::HeadPose);
        return kResult.success();
    }
    *size = 0;
    return kResult.error(kUnsupportedName);
}

NodeResult SingleCameraHeadTrackingNode::trackerCoreInit() {
    TraceScope scope(kClass, "trackerCoreInit");
    // While the flag is set, newer intrinsics are stored but change neither the maps nor the
    // tracker.
    if (trackerInitialised_) return kResult.success();
    const cv::Matx33d k(intrinsic_.cameraMatrix);
    // Wraps the eight coefficients without copying them, so intrinsic_ must stay unchanged until
    // the maps are built.
    const cv::Mat d(1, 8, CV_64F, intrinsic_.distortion);
    const cv::Size size(cameraImage_.cols, cameraImage_.rows);
    // Passing k again as the new camera matrix keeps focal lengths and image centre, so the same
    // matrix describes the undistorted picture. No rectifying rotation is applied.
    cv::initUndistortRectifyMap(k, d, cv::noArray(), k, size, CV_32FC1, mapX_, mapY_);
    morvd::xr::TrackerCoreSettings s;
    s.imageWidth = cameraImage_.cols;
    s.imageHeight = cameraImage_.rows;
    s.unusedWidth = cameraImage_.cols;
    s.unusedHeight = cameraImage_.rows;
    std::memcpy(s.cameraMatrix, intrinsic_.cameraMatrix, sizeof s.cameraMatrix);
    std::memcpy(s.distortion, intrinsic_.distortion, sizeof s.distortion);
    // The mode is read at this point only, so a later change does not reach a tracker that is
    // already running.
    s.startCentreMode = trackingMode_.load() == 2 ? 1 : 0;
    // On failure the flag stays clear, and the next output request with a new image tries again.
    if (morvd::xr::TrackerCoreInit(&s) != 0) return kResult.error(kTrackerInitFailed);
    trackerInitialised_ = true;
    return kResult.success();
}

NodeResult SingleCameraHeadTrackingNode::exeTrackerCoreProcess() {
    TraceScope scope(kClass, "exeTrackerCoreProcess");
    // Cuts the margins from both sides: a 640 x 480 image leaves 552 x 476, starting at (44, 2).
    // Images too small for this give a width or height of zero or less, which is refused before
    // the crop is taken.
    const cv::Rect cropRect(kCropLeft, kCropTop, cameraImage_.cols - 2 * kCropLeft, cameraImage_.rows - 2 * kCropTop);
    if (!trackerInitialised_) {
        const NodeResult r = trackerCoreInit();
        if (r.status != xr_recognizer_node_if::NodeStatus::Success) {
            faceValid_ = false;
            return r;
        }
    }
    // Frames of another size than the first cannot use the maps and the tracker's buffers.
    if (cameraImage_.size() != mapX_.size() || cropRect.width <= 0 || cropRect.height <= 0) {
        faceValid_ = false;
        return kResult.error("Failed to get face position.");
    }
    cv::Mat undistorted;
    cv::remap(cameraImage_, undistorted, mapX_, mapY_, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    // Held to the end of the method, since the tracker and the window refresh both read crop_. The
    // remap works on a local image and needs no lock.
    std::lock_guard guard(imageLock_);
    crop_ = undistorted(cropRect).clone();
    morvd::xr::FaceTrackResult face;
    const int status = morvd::xr::TrackerCoreProcess(crop_, &face);
    // Called before the status test so the window keeps showing live frames when tracking fails;
    // the rectangle and certainty are then zero.
    refreshCameraWindow(face, status == 0 && face.faceFound == 1);
    if (status != 0) {
        faceValid_ = false;
        return kResult.error("Failed to get face position.");
    }
    return calculateHeadTrackResult(face);
}

void SingleCameraHeadTrackingNode::refreshCameraWindow(const morvd::xr::FaceTrackResult& face, bool usable) {
    std::lock_guard guard(outputsLock_);
    // The window takes frames of the size it was made with only.
    if (window_ == nullptr || crop_.cols != windowWidth_ || crop_.rows != windowHeight_) return;
    const std::uint64_t now = platform::nowNs();
    // The time is shared by the process, so windows of several nodes share one limit of one
    // refresh per 50 ms. A frame 30 ms after the last refresh is dropped, not queued.
    if (now - gLastWindowRefreshNs.load() <= kWindowRefreshNs) return;
    gLastWindowRefreshNs = now;
    int left = 0, top = 0, right = 0, bottom = 0;
    float certainty = 0;
    if (usable) {
        left = static_cast<int>(face.faceX);
        top = static_cast<int>(face.faceY);
        // Position and size are cut to whole pixels separately: x 10.7 and width 20.6 give left 10
        // and right 30, not 31.
        right = left + static_cast<int>(face.faceWidth);
        bottom = top + static_cast<int>(face.faceHeight);
        certainty = static_cast<float>(face.certainty);
    }
    // The buffer ends with this call, so a view must not keep the pointer.
    std::vector<std::uint8_t> frame;
    FillBottomUp24(crop_, frame);
    window_->UpdateImage(frame.data(), left, top, right, bottom, certainty);
}

NodeResult SingleCameraHeadTrackingNode::calculateHeadTrackResult(const morvd::xr::FaceTrackResult& face) {
    TraceScope scope(kClass, "calculateHeadTrackResult");
    // A tracker success is not enough: faceValid_ is set only when the face data also converts
    // into head and eye points.
    if (!FillHeadTrackResult(face, headTrack_)) {
        faceValid_ = false;
        return kResult.error("Received invalid face detect data.");
    }
    faceValid_ = true;
    return kResult.success();
}

NodeResult SingleCameraHeadTrackingNode::exeHeadPoseProcess() {
    TraceScope scope(kClass, "exeHeadPoseProcess");
    // While paused the views keep their last values, but onOutputData still updates the tracked
    // flag and publishes the record.
    if (paused_) return kResult.success();
    // Read once so that all three views use the same setting, even if it is switched meanwhile.
    const bool shift = lensShift_;
    const auto point = [](const float (&p)[3]) { return Vec3{p[0], p[1], p[2]}; };
    record_.views[0] = makeViewPose(0, point(headTrack_.head), displayBox_, extrinsic_.matrix, shift);
    record_.views[1] = makeViewPose(1, point(headTrack_.firstEye), displayBox_, extrinsic_.matrix, shift);
    record_.views[2] = makeViewPose(2, point(headTrack_.secondEye), displayBox_, extrinsic_.matrix, shift);
    return kResult.success();
}

std::unique_ptr<NodeIF> createSingleCameraHeadTrackingNode(const std::string& name) {
    return std::make_unique<SingleCameraHeadTrackingNode>(name);
}

}  // namespace vaxo::zorq::single_camera_head_tracking_node
