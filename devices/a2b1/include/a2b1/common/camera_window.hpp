#pragma once
// A small diagnostic window that shows a tracking camera's frames with the tracker's face box
// drawn in red and a three-step stability bar under the image. It runs its own thread with its
// own message loop; a producer node opens it and feeds it frames.
//
// Frames are bottom-up 24-bit images without row padding, pixels stored blue, green, red.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vaxo::platform::window {
class NativeWindow;
class WindowSwapChain;
}  // namespace vaxo::platform::window

namespace qxz::ga_dev {

struct FaceBox {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // pixels, top-down
};

struct FramePoint {
    std::int32_t x = 0, y = 0;
};

// The strip under the image that holds the stability bar.
inline constexpr std::int32_t kCameraWindowStripHeight = 64;
inline constexpr int kStabilityLevels = 3;

// 3 from a confidence of 0.8, 2 from 0.7, else 1.
int StabilityLevel(float confidence);

class CameraWindow {
public:
    // `displayName` is the X display the window opens on (empty: $DISPLAY); creates no window.
    CameraWindow(std::string displayName, std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel);
    ~CameraWindow();
    CameraWindow(const CameraWindow&) = delete;
    CameraWindow& operator=(const CameraWindow&) = delete;

    // Starts the window thread unless one runs.
    void Open();
    // Ends the window thread and removes the window; nothing without a thread.
    void Close();
    // Draws the box into `frame` (in place) when confidence > 0, sets the bar and shows the frame;
    // nothing while no window exists.
    void UpdateImage(std::uint8_t* frame, const FaceBox& box, float confidence);

    // Plotting on a 24-bit bottom-up frame; pixels outside the frame are skipped.
    static void DrawLine(std::uint8_t* frame, std::int32_t width, std::int32_t height, std::int32_t x0, std::int32_t y0,
                         std::int32_t x1, std::int32_t y1, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // The box through four corners twice, the second pass one pixel further out.
    static void DrawQuad(std::uint8_t* frame, std::int32_t width, std::int32_t height, const FramePoint (&corners)[4],
                         std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    bool windowExists() const;
    std::uintptr_t windowHandle() const;
    int level() const;

private:
    void Run();
    // The client image from the frame and the level; under windowMutex_.
    void Compose(const std::uint8_t* frame);

    mutable std::mutex windowMutex_;
    std::thread windowThread_;
    std::atomic<bool> quitRequested_{false};
    std::string displayName_;
    std::unique_ptr<vaxo::platform::window::NativeWindow> dialog_;
    std::unique_ptr<vaxo::platform::window::WindowSwapChain> presenter_;
    std::int32_t frameWidth_;
    std::int32_t frameHeight_;
    std::int32_t bytesPerPixel_;
    std::vector<std::byte> image_;  // B8G8R8A8, top-down, frame above the strip
    bool imageChanged_ = false;
    int level_ = 1;
};

}  // namespace qxz::ga_dev
