// The MORV-A2 camera: found as the video-capture interface under the display's composite
// device, read on a thread of its own while a capture runs.
#include "a2b1/ga/ga_uvc_device.hpp"

#include "a2b1/common/pose_log.hpp"

#include <platform/devices/device_tree.hpp>

#include <algorithm>
#include <cstring>

namespace qxz::ga_dev {
namespace {

// How long one wait for a frame lasts, so that a stop is seen soon.
constexpr std::chrono::milliseconds kFrameWait{100};

}  // namespace

GaUvcDevice::GaUvcDevice(std::u16string compositeDeviceId) : compositeDeviceId_(std::move(compositeDeviceId)) {}

GaUvcDevice::~GaUvcDevice() {
    readerStop_.store(true);
    JoinReader();
}

bool GaUvcDevice::Setup() {
    const auto tree = vaxo::platform::currentDeviceTree();
    for (const auto& camera : tree.interfacesOf(vaxo::platform::DeviceInterfaceClass::VideoCapture)) {
        const auto* node = tree.findNode(camera.instanceId);
        // Only the camera of this display's composite device, even when it is the only one.
        if (node == nullptr || Utf8ToWide(node->parentId) != compositeDeviceId_) continue;
        capture_ = vaxo::platform::VideoCapture::open(camera.devicePath);
        if (!capture_) return false;
        format_ = capture_->format();
        return true;
    }
    return false;
}

int GaUvcDevice::Open() {
    if (!capture_ && !Setup()) return kUvcFailure;
    ++openers_;
    return 0;
}

int GaUvcDevice::Close() {
    if (openers_ == 0) return 0;
    if (--openers_ > 0) return 0;
    // The last opener: the camera goes, and with it any capture still counted.
    {
        std::lock_guard lock(cameraMutex_);
        captureUsers_ = 0;
        frame_.clear();
        readerStop_.store(true);
    }
    JoinReader();
    capture_.reset();
    return 0;
}

int GaUvcDevice::StartCapture(BitmapInfoHeader* header) {
    std::lock_guard lock(cameraMutex_);
    if (openers_ == 0 || !capture_) return kUvcFailure;
    if (header != nullptr) {
        *header = BitmapInfoHeader{};
        header->size = sizeof(BitmapInfoHeader);
        header->width = format_.width;
        header->height = format_.height;
        header->planes = 1;
        header->bitCount = 24;
    }
    if (!frame_.empty()) {
        ++captureUsers_;
        return 0;
    }
    if (reader_.joinable()) return kUvcFailure;  // a stopping reader still holds the camera
    frame_.assign(format_.frameBytes(), 0);
    ++captureUsers_;
    readerStop_.store(false);
    reader_ = std::thread([this] { ReadLoop(); });
    return 0;
}

int GaUvcDevice::StopCapture() {
    {
        std::lock_guard lock(cameraMutex_);
        if (captureUsers_ > 0) --captureUsers_;
        if (captureUsers_ > 0) return 0;
        frame_.clear();
        readerStop_.store(true);
    }
    JoinReader();
    return 0;
}

int GaUvcDevice::GetFrame(std::uint8_t* destination, std::size_t capacity) {
    std::lock_guard lock(cameraMutex_);
    if (frame_.empty() || destination == nullptr) return 0;
    if (capacity >= frame_.size()) {
        std::memcpy(destination, frame_.data(), frame_.size());
    } else {
        std::memset(destination, 0, capacity);
    }
    return 0;
}

void GaUvcDevice::OnSample(const std::vector<std::uint8_t>& topDownFrame) {
    std::lock_guard lock(cameraMutex_);
    if (frame_.empty()) return;
    // A frame of another size is not this capture's: the buffer is zero-filled instead.
    if (topDownFrame.size() != frame_.size()) {
        std::fill(frame_.begin(), frame_.end(), 0);
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(format_.width) * 3;
    const auto rows = static_cast<std::size_t>(format_.height);
    for (std::size_t row = 0; row < rows; ++row) {
        std::memcpy(frame_.data() + (rows - 1 - row) * rowBytes, topDownFrame.data() + row * rowBytes, rowBytes);
    }
}

void GaUvcDevice::ReadLoop() {
    std::vector<std::uint8_t> sample;
    while (!readerStop_.load()) {
        if (capture_->read(sample, kFrameWait)) OnSample(sample);
    }
}

void GaUvcDevice::JoinReader() {
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

}  // namespace qxz::ga_dev
