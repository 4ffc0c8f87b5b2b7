/*
 * Wraps STcam in three states, closed, opened and streaming, and passes frames on through two
 * buffers. OnFrame copies each image into the write buffer; LockImage hands the newest one to the
 * reader and turns writing to the other buffer, so a locked frame is not overwritten. Open has to
 * succeed before StartStreaming, and StartStreaming before LockImage. The mutex guards the buffer
 * pointers, the frame count and the lock flag between the stream's callback and the reader.
 */
#include "a1/xr_camera.hpp"

#include <algorithm>

namespace xrd_xr_dev {
namespace {

constexpr std::int32_t kClosed = 0;
constexpr std::int32_t kOpened = 1;
constexpr std::int32_t kStreaming = 2;
constexpr float kGainScale = 28.0f;

}  // namespace

XRcamera::XRcamera() = default;

XRcamera::~XRcamera() {
    // For a lost camera StopStreaming returns early; the stream then ends in Close, through
    // STcam::Close.
    if (state_ == kStreaming) StopStreaming();
    Close();
}

std::int32_t XRcamera::Open(const std::string& serial, std::int32_t flags) {
    // Held locally until each step has succeeded, so a failed attempt does not touch camera_.
    auto camera = std::make_unique<STcam>();
    try {
        if (!camera->Initialize(flags != 0)) return 3;
        if (!camera->Open(serial)) {
            camera->ReleaseSystems();
            return 1;
        }
        frameSize_ = CameraFrameBytes;
        bufferA_.assign(static_cast<std::size_t>(frameSize_), 0);
        bufferB_.assign(static_cast<std::size_t>(frameSize_), 0);
        if (!camera->GetCalibrationData(calibration_)) {
            camera->ReleaseSystems();
            return 4;
        }
        // Ownership passes to the raw pointer, which Close deletes.
        camera_ = camera.release();
        power_ = vaxo::platform::registerSuspendResume(
            [this](std::uint32_t eventType) { OnPowerEvent(this, eventType, nullptr); });
        state_ = kOpened;
        return 0;
    } catch (...) {
        camera->Close();
        bufferA_.clear();
        bufferB_.clear();
        return 1;
    }
}

std::int32_t XRcamera::Close() {
    if (camera_ == nullptr) return 1;
    // The registration holds this, so it goes first: no power event may reach a camera that is
    // being deleted.
    vaxo::platform::unregisterSuspendResume(power_);
    power_ = 0;
    // Ends the stream before the buffers that OnFrame writes into are cleared.
    camera_->Close();
    delete camera_;
    camera_ = nullptr;
    bufferA_.clear();
    bufferB_.clear();
    newest_ = writeBuffer_ = nullptr;
    frame_.reset();
    locked_ = false;
    state_ = kClosed;
    return 0;
}

std::int32_t XRcamera::GetState(std::int32_t& state) const {
    state = state_;
    return cameraMissingOrLost() ? 2 : 0;
}

std::int32_t XRcamera::StartStreaming() {
    if (cameraMissingOrLost()) return 2;
    if (state_ != kOpened) return 4;
    {
        // The lock is released before StartAcquisition, because OnFrame takes the same mutex.
        std::lock_guard lock(mutex_);
        writeBuffer_ = bufferA_.data();
        newest_ = nullptr;
        frameCount_ = 0;
        locked_ = false;
    }
    // Set before the start, as OnFrame drops frames in any other state; put back if starting
    // fails.
    state_ = kStreaming;
    if (camera_->StartAcquisition([this](unsigned long a, void* b) { OnFrame(a, b); }, nullptr, 0xFFFFFFFFu) != 0) {
        state_ = kOpened;
        return 1;
    }
    return 0;
}

std::int32_t XRcamera::StopStreaming() {
    if (cameraMissingOrLost()) return 2;
    // Called without the mutex: stopping waits for the stream thread, which may itself be waiting
    // for the mutex in OnFrame.
    camera_->StopAcquisition();
    // A frame pointer obtained from LockImage is invalid from here on.
    frame_.reset();
    locked_ = false;
    state_ = kOpened;
    return 0;
}

void XRcamera::OnFrame(unsigned long, void*) {
    // Held during the whole copy, so LockImage cannot hand out a half-written image.
    std::lock_guard lock(mutex_);
    if (state_ != kStreaming || writeBuffer_ == nullptr) return;
    std::int64_t length = frameSize_;
    camera_->CopyImage(writeBuffer_, length);  // a failed copy still counts, with the old pixels
    newest_ = writeBuffer_;
    ++frameCount_;
}

// The frame points into a buffer and is no copy, so it is to be used only until UnlockImage.
// Returns 4 when not streaming or already locked, and 5 when no frame has arrived.
std::int32_t XRcamera::LockImage(CameraFrame** frame) {
    if (cameraMissingOrLost()) return 2;
    std::lock_guard lock(mutex_);
    if (state_ != kStreaming || locked_) return 4;
    if (newest_ == nullptr) return 5;
    if (!frame_) frame_ = std::make_unique<CameraFrame>();
    *frame_ = CameraFrame{1, frameCount_, frameSize_, newest_};
    *frame = frame_.get();
    // If the newest image is in A, writing goes on in B until a later lock swaps them again.
    writeBuffer_ = newest_ == bufferA_.data() ? bufferB_.data() : bufferA_.data();
    locked_ = true;
    return 0;
}

// The write buffer stays where LockImage put it; only the flag that blocks the next lock is
// cleared.
std::int32_t XRcamera::UnlockImage() {
    if (state_ != kStreaming) return 4;
    std::lock_guard lock(mutex_);
    locked_ = false;
    return 0;
}

std::uint32_t XRcamera::OnPowerEvent(void*, std::uint32_t eventType, void*) {
    // After the system wakes the camera counts as lost, and it takes Close and a new Open to
    // stream again.
    if (eventType == vaxo::platform::kPowerEventResumeSuspend && camera_ != nullptr) camera_->markLost();
    return 0;
}

std::int32_t XRcamera::SetGain(CameraFeatureValues& v) {
    if (cameraMissingOrLost()) return 2;
    // Turns the 0 to 1 fraction into the camera's scale: 0.5 becomes 14.
    camera_->SetGain(v.gain * kGainScale);
    return 0;
}

std::int32_t XRcamera::GetGain(CameraFeatureValues& v) {
    if (cameraMissingOrLost()) return 2;
    // Stays at 1 if the feature cannot be read, which is then reported as 1/28, about 0.036.
    float g = 1.0f;
    camera_->GetFloatFeature("Gain", g);
    v.gain = std::clamp(g / kGainScale, 0.0f, 1.0f);
    return 0;
}

std::int32_t XRcamera::SetBlackLevel(CameraFeatureValues& v) {
    if (cameraMissingOrLost()) return 2;
    camera_->SetBlackLevel(v.blackLevel);
    return 0;
}

std::int32_t XRcamera::GetBlackLevel(CameraFeatureValues& v) {
    if (cameraMissingOrLost()) return 2;
    float b = 8.0f;
    camera_->GetFloatFeature("BlackLevel", b);
    v.blackLevel = b;
    return 0;
}

std::int32_t XRcamera::SetExposure(CameraFeatureValues& v) {
    if (cameraMissingOrLost()) return 2;
    // Zero and negative values pass because they select modes in STcam::SetExposure. A time of 5
    // is refused, 8 and 998 are accepted.
    if ((v.exposure > 0.0f && v.exposure < 8.0f) || v.exposure > 998.0f) return 4;
    camera_->SetExposure(v.exposure);
    return 0;
}

std::int32_t XRcamera::GetExposure(CameraFeatureValues& v) {
    if (cameraMissingOrLost()) return 2;
    camera_->GetExposure(v.exposure);
    return 0;
}

std::int32_t XRcamera::SetAutoLightTarget(CameraFeatureValues& v) {
    if (cameraMissingOrLost()) return 2;
    camera_->SetAutoLightTarget(v.autoLightTarget);
    return 0;
}

std::int32_t XRcamera::GetAutoLightTarget(CameraFeatureValues& v) {
    if (cameraMissingOrLost()) return 2;
    // The value reported when the camera's setting cannot be read.
    std::int64_t t = 127;
    camera_->GetIntFeature("AutoLightTarget", t);
    v.autoLightTarget = static_cast<std::uint64_t>(t);
    return 0;
}

}  // namespace xrd_xr_dev
