// Video capture: the simulated source reaches a capture through its device path with its
// format, every new frame once and in order; bad paths and sizes are refused, and a camera
// device that is not there does not open.
#include <platform/video_capture.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace vaxo::platform {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> filled(VideoFormat f, std::uint8_t value) { return std::vector<std::uint8_t>(f.frameBytes(), value); }

TEST(SimulatedVideo, FramesReachTheCaptureOnceAndInOrder) {
    const VideoFormat format{8, 6};
    auto source = SimulatedVideoSource::create(format);
    ASSERT_NE(source, nullptr);
    auto capture = VideoCapture::open(source->devicePath());
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->format(), format);

    std::vector<std::uint8_t> frame{9};
    EXPECT_FALSE(capture->read(frame, 20ms));  // nothing sent yet
    EXPECT_EQ(frame, std::vector<std::uint8_t>{9});
    ASSERT_TRUE(source->send(filled(format, 1)));
    ASSERT_TRUE(capture->read(frame, 1s));
    EXPECT_EQ(frame, filled(format, 1));
    EXPECT_FALSE(capture->read(frame, 20ms));  // the same frame is not read twice
    ASSERT_TRUE(source->send(filled(format, 2)));
    ASSERT_TRUE(source->send(filled(format, 3)));
    ASSERT_TRUE(capture->read(frame, 1s));
    EXPECT_EQ(frame, filled(format, 3));  // the newest

    EXPECT_FALSE(source->send(std::vector<std::uint8_t>(format.frameBytes() - 1, 4)));
    EXPECT_FALSE(capture->read(frame, 20ms));
}

TEST(VideoCapture, RealCamerasGoThroughTheV4l2Module) {
    EXPECT_TRUE(VideoCapture::camerasSupported());
    EXPECT_EQ(VideoCapture::open("/dev/orvane-no-such-camera"), nullptr);
}

TEST(SimulatedVideo, BadFormatsAndPathsAreRefused) {
    for (const VideoFormat bad : {VideoFormat{0, 6}, VideoFormat{8, -1}, VideoFormat{100000, 2}}) {
        EXPECT_EQ(SimulatedVideoSource::create(bad), nullptr) << bad.width << "x" << bad.height;
    }
    auto source = SimulatedVideoSource::create({8, 6});
    ASSERT_NE(source, nullptr);
    const std::string path = source->devicePath();
    const std::string name = path.substr(0, path.rfind(':'));
    for (const std::string& wrong : {name + ":8x7", name + ":8", name + ":8x6x", name + ":x6", name + "-gone:8x6",
                                     std::string("simulated-video:")}) {
        EXPECT_EQ(VideoCapture::open(wrong), nullptr) << wrong;
    }
    source.reset();
    EXPECT_EQ(VideoCapture::open(path), nullptr);  // the source is gone
}

}  // namespace
}  // namespace vaxo::platform
