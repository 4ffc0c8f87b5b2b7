// Video capture: the simulated source reaches a capture through its device path with its
// format, every new frame once and in order; bad paths and sizes are refused, a camera device
// that is not there does not open, and the V4L2 module is mapped only from a trusted
// installation.
#include <platform/simulated/simulated_video_source.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform_test_support.hpp"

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

// A copy of the probe in <temp>/install/bin and of the built V4L2 module in <temp>/install/lib,
// every part root's and 0755 (the module 0644), then spoilt as a case says.
TEST(VideoCapture, TheV4l2ModuleIsMappedOnlyFromATrustedInstallation) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const fs::path& install)> spoil;
        bool trusted;
    };
    const auto module = [](const fs::path& install) { return install / "lib" / "liborvane_v4l2_capture.so"; };
    const Case cases[] = {
        {"root's 0755 tree", [](const fs::path&) {}, true},
        {"module others may write", [&](const fs::path& i) { chmod(module(i).c_str(), 0666); }, false},
        {"module of another user",
         [&](const fs::path& i) { EXPECT_EQ(chown(module(i).c_str(), test::kOtherUserId, test::kOtherUserId), 0); },
         false},
        {"lib folder the group may write", [](const fs::path& i) { chmod((i / "lib").c_str(), 0775); }, false},
        {"install folder others may write", [](const fs::path& i) { chmod(i.c_str(), 0777); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir temp;
        const fs::path install = temp.path() / "install", probe = install / "bin" / "platform_probe";
        fs::create_directories(install / "bin");
        fs::create_directories(install / "lib");
        fs::copy_file(PLATFORM_PROBE_PATH, probe);
        fs::copy_file(V4L2_MODULE_PATH, module(install));
        for (const fs::path& p : {install, install / "bin", install / "lib", probe}) chmod(p.c_str(), 0755);
        chmod(module(install).c_str(), 0644);
        c.spoil(install);

        const fs::path errors = temp.path() / "errors.txt";
        const auto child = ChildProcess::start(probe.string(), {"video-capture", errors.string()});
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->wait(test::kProbeTimeout), c.trusted ? test::kProbeOk : test::kProbeFailed);
        std::ifstream file(errors);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("the V4L2 module is not loaded") != std::string::npos, !c.trusted) << text;
    }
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
