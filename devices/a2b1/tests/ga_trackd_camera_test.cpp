// A real trackd serving a MORV-A2 display: the display's camera, a simulated capture source fed
// from this process, reaches the client through the image queries and is shown in the camera
// window the server opens on a virtual X display.
#include <a2b1/common/camera_window.hpp>
#include <a2b1_testing/ga_server_lock.hpp>
#include <a2b1_testing/ga_simulated_display.hpp>
#include <a2b1_testing/trackd_session.hpp>
#include <a2b1_testing/virtual_display.hpp>

#include <middleware/ipc/query_frame.hpp>
#include <middleware/ipc/viewcore_client.hpp>
#include <platform/os/process.hpp>
#include <platform/window/native_window.hpp>
#include <platform/window/window_swap_chain.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace qxz::ga_dev {
namespace {

using namespace std::chrono_literals;
using namespace vaxo::zorq;

constexpr char kProductId[] = "MORV-A2";
// The graph of a MORV-A2 display is the index of its display; buffers and channels are named by
// the product, so the server lock keeps other MORV-A2 servers away.
constexpr std::int32_t kGraphId = 0;
constexpr std::int32_t kWidth = 64, kHeight = 48;

// Two colours, BGR: the camera's upper half and its lower half.
constexpr std::uint8_t kUpper[3] = {10, 20, 30};
constexpr std::uint8_t kLower[3] = {200, 150, 100};

std::vector<std::uint8_t> cameraFrame() {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (std::size_t at = 0; at < frame.size(); at += 3) {
        const bool upper = at / 3 / kWidth < kHeight / 2;
        std::copy_n(upper ? kUpper : kLower, 3, frame.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return frame;
}

class GaTrackdCamera : public ::testing::Test {
protected:
    static void set(viewcore::ViewcoreClient& client, const char* key, std::uint8_t value) {
        const auto frame = viewcore::buildSetQuery(key, std::span(&value, 1));
        ASSERT_EQ(client.SendData(frame.data(), frame.size()), 0) << key;
    }

    testing::GaServerLock serverLock_;
    testing::PrivateUserData userData_;
    testing::GaSimulatedDisplay display_{testing::GaDisplayOptions{.cameraFormat = {kWidth, kHeight}}};
    testing::TrackdSession session_{TRACKD_PATH, userData_.root(), kProductId, kGraphId};
};

TEST_F(GaTrackdCamera, CameraFramesReachTheImageQueriesAndTheCameraWindow) {
    testing::VirtualDisplay x;
    if (x.name().empty()) GTEST_SKIP() << "no virtual X display";
    setenv("DISPLAY", x.name().c_str(), 1);  // where the server opens its camera window

    const auto server = session_.start();
    ASSERT_TRUE(server);
    viewcore::ViewcoreClient client;
    ASSERT_EQ(session_.connect(client), 0);
    const std::vector<std::uint8_t> list = viewcore::buildOutputDataListQuery({"HeadPose"});
    ASSERT_EQ(client.SendData(list.data(), list.size()), 0);  // starts the display's node

    // The info query opens the camera: its size, and 3 bytes a pixel.
    std::int32_t info[3] = {-1, -1, -1};
    ASSERT_TRUE(testing::TrackdSession::waitFor(client, [&] {
        return client.QueryGet("zkt-camera-image-info", sizeof info, info) == 0 && info[0] == kWidth;
    }));
    EXPECT_EQ(std::vector<std::int32_t>(info, info + 3), (std::vector<std::int32_t>{kWidth, kHeight, 3}));

    // The image is bottom-up: its first row is the camera's last.
    const auto sent = cameraFrame();
    std::vector<std::uint8_t> image(sent.size(), 0);
    ASSERT_TRUE(testing::TrackdSession::waitFor(client, [&] {
        display_.camera().send(sent);
        return client.QueryGet("zkt-camera-image-data", image.size(), image.data()) == 0 && image.back() == kUpper[2];
    }));
    EXPECT_TRUE(std::equal(kLower, kLower + 3, image.begin()));
    EXPECT_TRUE(std::equal(kUpper, kUpper + 3, image.end() - 3));

    set(client, "zkt_camera_window_enabled", 1);
    std::uintptr_t window = 0;
    ASSERT_TRUE(testing::TrackdSession::waitFor(client, [&] {
        window = vaxo::platform::window::FindWindowByTitle(x.name(), "Camera Window").value_or(0);
        return window != 0;
    }));
    const auto attributes = vaxo::platform::window::QueryWindow(x.name(), window);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->width, kWidth);
    EXPECT_EQ(attributes->height, kHeight + kCameraWindowStripHeight);

    // The window shows the camera upright: the upper colour above, the lower one below (BGRA).
    const auto shows = [&](const std::vector<std::byte>& pixels, std::uint32_t width, int row, const std::uint8_t* bgr) {
        const std::size_t at = (static_cast<std::size_t>(row) * width + kWidth / 2) * 4;
        return pixels.size() > at + 2 && pixels[at] == std::byte{bgr[0]} && pixels[at + 1] == std::byte{bgr[1]} &&
               pixels[at + 2] == std::byte{bgr[2]};
    };
    ASSERT_TRUE(testing::TrackdSession::waitFor(client, [&] {
        display_.camera().send(sent);
        std::uint32_t w = 0, h = 0;
        const auto pixels = vaxo::platform::window::CaptureWindow(x.name(), window, w, h);
        return shows(pixels, w, kHeight / 4, kUpper) && shows(pixels, w, kHeight * 3 / 4, kLower);
    }));

    set(client, "zkt_camera_window_enabled", 0);
    EXPECT_TRUE(testing::TrackdSession::waitFor(client, [&] { return !vaxo::platform::window::FindWindowByTitle(x.name(), "Camera Window"); }));
    client.Disconnect();
    EXPECT_EQ(server->wait(testing::kTrackdBound), 0);
}

}  // namespace
}  // namespace qxz::ga_dev
