// Cameras through OpenCV's V4L2 backend, converted to BGR by OpenCV. A module of its own, loaded
// at the first open of a real camera: OpenCV's capture library brings some two hundred shared
// libraries that no other process of the runtime should have to load.
#include <platform/devices/video_capture.hpp>

#include <opencv2/videoio.hpp>

#include <cstring>

namespace {

using vaxo::platform::VideoCapture;
using vaxo::platform::VideoFormat;

class V4l2VideoCapture final : public VideoCapture {
public:
    V4l2VideoCapture(std::unique_ptr<cv::VideoCapture> capture, VideoFormat format)
        : capture_(std::move(capture)), format_(format) {}

    VideoFormat format() const override { return format_; }
    // The backend waits for the driver on its own (its read time-out); `timeout` only bounds
    // how long a caller is prepared to wait and is not shortened here.
    bool read(std::vector<std::uint8_t>& frame, std::chrono::milliseconds) override {
        cv::Mat image;
        if (!capture_->read(image) || image.empty()) return false;
        // A driver that changes its size or layout mid-stream gives no frame rather than a
        // short or misread one.
        if (image.cols != format_.width || image.rows != format_.height || image.type() != CV_8UC3) return false;
        frame.resize(format_.frameBytes());
        const std::size_t rowBytes = static_cast<std::size_t>(image.cols) * 3;
        for (int row = 0; row < image.rows; ++row) {
            std::memcpy(frame.data() + static_cast<std::size_t>(row) * rowBytes, image.ptr(row), rowBytes);
        }
        return true;
    }

private:
    std::unique_ptr<cv::VideoCapture> capture_;
    VideoFormat format_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) VideoCapture* orvane_open_v4l2_capture(const char* devicePath) {
    try {
        auto capture = std::make_unique<cv::VideoCapture>();
        if (!capture->open(devicePath, cv::CAP_V4L2) || !capture->isOpened()) return nullptr;
        // The display's camera sends YUY2; OpenCV converts it to BGR.
        capture->set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('Y', 'U', 'Y', 'V'));
        const VideoFormat format{static_cast<std::int32_t>(capture->get(cv::CAP_PROP_FRAME_WIDTH)),
                                 static_cast<std::int32_t>(capture->get(cv::CAP_PROP_FRAME_HEIGHT))};
        if (format.width <= 0 || format.height <= 0) return nullptr;
        return new V4l2VideoCapture(std::move(capture), format);
    } catch (...) {
        return nullptr;  // nothing may leave the module
    }
}
