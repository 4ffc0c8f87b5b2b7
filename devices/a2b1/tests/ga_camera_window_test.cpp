// The camera window: drawing of the face box, the stability levels, the landmark-frame values
// it is fed with, and the window itself on a virtual X display when one can be started.
#include <a2b1/common/camera_window.hpp>
#include <a2b1/ga/ga_cdc_landmark.hpp>
#include <a2b1_testing/virtual_display.hpp>

#include <platform/window/native_window.hpp>
#include <platform/window/window_swap_chain.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace qxz::ga_dev {
namespace {

constexpr std::int32_t kWindowImageWidth = 16, kWindowImageHeight = 12;

std::vector<std::uint8_t> blankFrame() { return std::vector<std::uint8_t>(kWindowImageWidth * kWindowImageHeight * 3, 0); }

// Row 0 is the first row in memory. A pixel is three bytes in the order blue, green, red, so a
// colour passed as 255, 0, 0 shows up in the third byte.
bool red(const std::vector<std::uint8_t>& f, int column, int row) {
    const std::size_t at = (static_cast<std::size_t>(row) * kWindowImageWidth + column) * 3;
    return f[at] == 0 && f[at + 1] == 0 && f[at + 2] == 255;
}

TEST(CameraWindowDrawing, LinesAreBottomUpAndClippedToTheFrame) {
    auto frame = blankFrame();
    CameraWindow::DrawLine(frame.data(), kWindowImageWidth, kWindowImageHeight, 2, 3, 6, 3, 255, 0, 0);  // 4 pixels along x
    // Height y lands in memory row 12 - y, so y = 3 is row 9. The end point is left out: columns 2
    // to 5 are set and column 6 is not.
    for (int x = 0; x < kWindowImageWidth; ++x) EXPECT_EQ(red(frame, x, kWindowImageHeight - 3), x >= 2 && x < 6) << x;

    // A box partly outside: only the pixels inside are drawn, nothing is written out of bounds.
    auto clipped = blankFrame();
    // The edges at x = -5 and y = 20 lie wholly outside the 16 by 12 frame; the other two cross
    // its border and must be cut there.
    const FramePoint corners[4] = {{-5, 2}, {10, 2}, {10, 20}, {-5, 20}};
    CameraWindow::DrawQuad(clipped.data(), kWindowImageWidth, kWindowImageHeight, corners, 255, 0, 0);
    EXPECT_TRUE(red(clipped, 0, kWindowImageHeight - 2));   // top edge, first pass
    EXPECT_TRUE(red(clipped, 0, kWindowImageHeight - 1));   // top edge, second pass one pixel further out
    EXPECT_TRUE(red(clipped, 10, kWindowImageHeight - 5));  // right edge
    EXPECT_TRUE(red(clipped, 11, kWindowImageHeight - 5));
    // The right edge is two pixels thick, columns 10 and 11, so column 12 stays blank.
    EXPECT_FALSE(red(clipped, 12, kWindowImageHeight - 5));

    // Start and end coincide, and since the end point is not drawn, no pixel is set.
    auto untouched = blankFrame();
    CameraWindow::DrawLine(untouched.data(), kWindowImageWidth, kWindowImageHeight, 3, 3, 3, 3, 255, 0, 0);
    EXPECT_EQ(untouched, blankFrame());
}

TEST(CameraWindowDrawing, StabilityLevels) {
    struct Case {
        float confidence;
        int level;
    };
    // Each limit belongs to the higher level. 0.7f is slightly below the double 0.7, so comparing
    // it with a double constant would drop it to level 1; the limits have to be floats.
    for (const Case c : {Case{0.8f, 3}, Case{0.79f, 2}, Case{0.7f, 2}, Case{0.69f, 1}, Case{0.0f, 1}}) {
        EXPECT_EQ(StabilityLevel(c.confidence), c.level) << c.confidence;
    }
}

TEST(CameraWindowDrawing, LandmarkFrameGivesBoxAndConfidence) {
    LandmarkFrame f{};
    // The fractions make truncation visible: 10.7 must become 10 and 110.9 must become 110, where
    // rounding would give 11 and 111.
    const float box[4] = {10.7f, 20.2f, 110.9f, 140.1f};
    std::memcpy(f.data() + 24, box, sizeof box);
    const float a = 0.6f, b = 0.68f;
    std::memcpy(f.data() + 868, &a, 4);
    std::memcpy(f.data() + 880, &b, 4);
    const FaceBox faceBox = LandmarkFaceBox(f);
    EXPECT_EQ(faceBox.left, 10);
    EXPECT_EQ(faceBox.top, 20);
    EXPECT_EQ(faceBox.right, 110);
    EXPECT_EQ(faceBox.bottom, 140);
    // The confidence is the mean of the two floats, (0.6 + 0.68) / 2 = 0.64, and the flag raises
    // it by 0.1.
    EXPECT_FLOAT_EQ(LandmarkConfidence(f, false), 0.64f);
    EXPECT_FLOAT_EQ(LandmarkConfidence(f, true), 0.74f);
    // A 1 at offset 12 overrides both floats and the bonus: the confidence is exactly zero.
    const std::int32_t lostFace = 1;
    std::memcpy(f.data() + 12, &lostFace, 4);
    EXPECT_EQ(LandmarkConfidence(f, true), 0.0f);
}

TEST(CameraWindowDrawing, FaceBoxFromOutOfRangeDeviceFloatsIsClamped) {
    // Each corner carries one value a faulty or hostile display may send.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so the range must
    // be tested first. 2147483520 is the largest float below 2^31 and has to pass unchanged; -0.9
    // truncates towards zero.
    const struct {
        float sent;
        std::int32_t kept;
    } cases[] = {{nan, 0},         {inf, INT32_MAX},       {-inf, INT32_MIN},  {3e10f, INT32_MAX},
                 {-3e10f, INT32_MIN}, {2147483520.0f, 2147483520}, {-2147483648.0f, INT32_MIN}, {-0.9f, 0}};
    for (const auto& c : cases) {
        LandmarkFrame f{};
        const float box[4] = {c.sent, c.sent, c.sent, c.sent};
        std::memcpy(f.data() + 24, box, sizeof box);
        const FaceBox faceBox = LandmarkFaceBox(f);
        for (const std::int32_t corner : {faceBox.left, faceBox.top, faceBox.right, faceBox.bottom}) {
            EXPECT_EQ(corner, c.kept) << c.sent;
        }
    }
}

// Open does not promise that the window exists when it returns, so the window test polls, for up
// to five seconds.
template <typename Condition>
bool waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(CameraWindow, ShowsTheFrameWithTheBoxAndTheLevel) {
    CameraWindow unopened("", 64, 48, 3);
    unopened.Close();  // nothing to close
    auto frame = std::vector<std::uint8_t>(64 * 48 * 3, 0x40);
    unopened.UpdateImage(frame.data(), {1, 1, 10, 10}, 0.9f);  // no window: nothing drawn
    EXPECT_EQ(frame[0], 0x40);

    testing::VirtualDisplay display;
    // The checks on the unopened window come first, so they run even on machines where the rest is
    // skipped.
    if (display.name().empty()) GTEST_SKIP() << "no virtual X display";
    CameraWindow window(display.name(), 64, 48, 3);
    window.Open();
    window.Open();  // one thread
    ASSERT_TRUE(waitFor([&] { return window.windowExists(); }));
    const auto attributes = vaxo::platform::window::QueryWindow(display.name(), window.windowHandle());
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->title, "Camera Window");
    EXPECT_EQ(attributes->width, 64);
    EXPECT_EQ(attributes->height, 48 + kCameraWindowStripHeight);

    window.UpdateImage(frame.data(), {4, 4, 20, 20}, 0.75f);
    EXPECT_EQ(window.level(), 2);
    // The bottom edge at y = 4 is row 44, and column 10 lies between the corners at 4 and 20. The
    // red byte was 0x40 before, so 255 proves that UpdateImage draws into the caller's buffer.
    EXPECT_EQ(frame[(static_cast<std::size_t>(48 - 4) * 64 + 10) * 3 + 2], 255);  // the box, in the caller's frame
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(waitFor([&] {
        const auto shown = vaxo::platform::window::CaptureWindow(display.name(), window.windowHandle(), w, h);
        // Top-left pixel of the window: the frame's last row, grey 0x40.
        return !shown.empty() && shown[0] == std::byte{0x40};
    }));
    window.Close();
    // Checked without polling: the window must be gone by the time Close returns.
    EXPECT_FALSE(window.windowExists());
}

}  // namespace
}  // namespace qxz::ga_dev
