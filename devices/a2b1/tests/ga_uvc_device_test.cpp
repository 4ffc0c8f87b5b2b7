// The MORV-A2 camera over the simulated display's capture source: only the camera of the
// display's own composite device, the bitmap header, bottom-up frames, and the opener and
// capture-user counts.
#include <a2b1/ga/ga_uvc_device.hpp>
#include <a2b1_testing/ga_simulated_display.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qxz::ga_dev {
namespace {

using testing::GaSimulatedDisplay;

constexpr const char16_t* kComposite = u"USB\\VID_05C6&PID_90CB\\A2COMPOSITE";
constexpr std::int32_t kUvcWidth = 64, kUvcHeight = 48;

// A frame whose row r (top-down) is filled with the value r + base.
std::vector<std::uint8_t> rowsFrame(std::uint8_t base) {
    std::vector<std::uint8_t> frame(kUvcWidth * kUvcHeight * 3);
    for (std::int32_t r = 0; r < kUvcHeight; ++r) std::fill_n(frame.begin() + r * kUvcWidth * 3, kUvcWidth * 3, static_cast<std::uint8_t>(base + r));
    return frame;
}

// Sends `frame` until the device hands out a frame whose first byte is `firstByte`.
bool deliver(GaSimulatedDisplay& display, GaUvcDevice& camera, const std::vector<std::uint8_t>& frame,
             std::uint8_t firstByte, std::vector<std::uint8_t>& out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        display.camera().send(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        camera.GetFrame(out.data(), out.size());
        if (out[0] == firstByte) return true;
    }
    return false;
}

TEST(GaUvcDevice, FramesOfTheDisplaysCameraArriveBottomUp) {
    testing::PrivateUserData userData;
    GaSimulatedDisplay display;
    GaUvcDevice camera(kComposite);
    BitmapInfoHeader header;
    EXPECT_EQ(camera.StartCapture(&header), kUvcFailure);  // no opener
    ASSERT_EQ(camera.Open(), 0);
    ASSERT_EQ(camera.StartCapture(&header), 0);
    EXPECT_EQ(header.size, 40u);
    EXPECT_EQ(header.width, kUvcWidth);
    EXPECT_EQ(header.height, kUvcHeight);
    EXPECT_EQ(header.planes, 1);
    EXPECT_EQ(header.bitCount, 24);
    EXPECT_EQ(header.compression, 0u);

    std::vector<std::uint8_t> out(kUvcWidth * kUvcHeight * 3, 0xEE);
    ASSERT_TRUE(deliver(display, camera, rowsFrame(10), 10 + kUvcHeight - 1, out));
    for (std::int32_t r = 0; r < kUvcHeight; ++r) EXPECT_EQ(out[static_cast<std::size_t>(r) * kUvcWidth * 3], 10 + kUvcHeight - 1 - r) << r;

    // A destination too small for the frame is zero-filled.
    std::vector<std::uint8_t> small(100, 0xEE);
    camera.GetFrame(small.data(), small.size());
    EXPECT_EQ(small, std::vector<std::uint8_t>(100, 0));

    // Two capture users: the first stop keeps the frame, the second frees it.
    ASSERT_EQ(camera.StartCapture(nullptr), 0);
    camera.StopCapture();
    std::fill(out.begin(), out.end(), 0xEE);
    camera.GetFrame(out.data(), out.size());
    EXPECT_NE(out[0], 0xEE);
    camera.StopCapture();
    std::fill(out.begin(), out.end(), 0xEE);
    camera.GetFrame(out.data(), out.size());
    EXPECT_EQ(out[0], 0xEE);

    // Started again after the stop, frames flow again.
    ASSERT_EQ(camera.StartCapture(nullptr), 0);
    ASSERT_TRUE(deliver(display, camera, rowsFrame(100), 100 + kUvcHeight - 1, out));
    EXPECT_EQ(camera.Close(), 0);
    EXPECT_EQ(camera.StartCapture(nullptr), kUvcFailure);
    EXPECT_EQ(camera.Close(), 0);  // no opener left: nothing
}

TEST(GaUvcDevice, OnlyTheCameraOfTheDisplaysCompositeDeviceIsUsed) {
    testing::PrivateUserData userData;
    GaSimulatedDisplay display;
    GaUvcDevice other(u"USB\\VID_05C6&PID_90CB\\SOMEONE-ELSE");
    EXPECT_EQ(other.Open(), kUvcFailure);
    EXPECT_EQ(other.StartCapture(nullptr), kUvcFailure);

    testing::GaDisplayOptions withoutCamera;
    withoutCamera.withCamera = false;
    GaSimulatedDisplay cameraless(withoutCamera);
    GaUvcDevice camera(kComposite);
    EXPECT_EQ(camera.Open(), kUvcFailure);
}

}  // namespace
}  // namespace qxz::ga_dev
