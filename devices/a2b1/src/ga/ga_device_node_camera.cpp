// The MORV-A2 node's camera window: the display's camera frames with the face box and the
// confidence of the display's landmark stream.
#include "a2b1/ga/ga_device_node.hpp"

#include <chrono>

namespace qxz::ga_dev {
namespace {

// Shows the camera image in a window that a thread refreshes at most about ten times a second,
// with the face box and confidence of the newest landmark frame. OpenCameraWindow starts the
// capture and sizes the buffer before it starts the thread; CloseCameraWindow joins the thread
// before freeing what the loop uses.
constexpr std::chrono::milliseconds kCameraWindowPeriod{100};

}  // namespace

void GaDeviceNode::OpenCameraWindow() {
    if (cameraWindow_ || !uvc_ || uvc_->Open() != 0) return;
    if (uvc_->StartCapture(&imageFormat_) != 0) {
        uvc_->Close();
        return;
    }
    // 24 bits per pixel give 3 bytes.
    const std::int32_t bytesPerPixel = imageFormat_.bitCount / 8;
    imageBuffer_.assign(static_cast<std::size_t>(bytesPerPixel) * static_cast<std::uint32_t>(imageFormat_.width) *
                            static_cast<std::uint32_t>(imageFormat_.height),
                        0);
    cameraWindow_ = std::make_unique<CameraWindow>("", imageFormat_.width, imageFormat_.height, bytesPerPixel);
    cameraWindow_->Open();
    pollQuit_.store(false);
    pollThread_ = std::thread([this] { CameraWindowLoop(); });
}

void GaDeviceNode::CloseCameraWindow() {
    if (pollThread_.joinable()) {
        pollQuit_.store(true);
        // The callers hold the node mutex here, so the loop must not take it, or this join would
        // never return.
        pollThread_.join();
    }
    if (!cameraWindow_) return;
    if (uvc_) {
        uvc_->StopCapture();
        uvc_->Close();
    }
    cameraWindow_->Close();
    cameraWindow_.reset();
    imageBuffer_.clear();
}

void GaDeviceNode::CameraWindowLoop() {
    while (!pollQuit_.load()) {
        std::this_thread::sleep_for(kCameraWindowPeriod);
        // Without a new image the window keeps its last picture.
        if (uvc_->GetFrame(imageBuffer_.data(), imageBuffer_.size()) != 0) continue;
        cdc_->GetFrame(landmarkFrame_);
        cameraWindow_->UpdateImage(imageBuffer_.data(), LandmarkFaceBox(landmarkFrame_),
                                   LandmarkConfidence(landmarkFrame_, recentFirmware_));
    }
    pollQuit_.store(false);
}

}  // namespace qxz::ga_dev
