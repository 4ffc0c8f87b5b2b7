// The camera window's thread, its drawing helpers and the composed client image.
#include "a2b1/common/camera_window.hpp"

#include <middleware/logging/log_line.hpp>
#include <platform/window/native_window.hpp>
#include <platform/window/window_swap_chain.hpp>

#include <cmath>
#include <cstring>

namespace qxz::ga_dev {
namespace {

namespace window = vaxo::platform::window;

// The window thread looks at its quit request at least this often.
constexpr std::chrono::milliseconds kMessageWait{50};
constexpr const char* kTitle = "Camera Window";
// The bar inside the strip: 63 x 32 pixels, 16 pixels below the image.
constexpr std::int32_t kBarX = 80, kBarY = 16, kBarWidth = 63, kBarHeight = 32;

// Writes one opaque pixel in blue, green, red, alpha byte order. Nothing is range-checked, so
// callers must keep x and y inside the image. With width 640, pixel (2, 1) starts at byte (640 +
// 2) * 4 = 2568.
void setPixel(std::vector<std::byte>& image, std::int32_t width, std::int32_t x, std::int32_t y, std::uint8_t r,
              std::uint8_t g, std::uint8_t b) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    image[at] = std::byte{b};
    image[at + 1] = std::byte{g};
    image[at + 2] = std::byte{r};
    image[at + 3] = std::byte{0xFF};
}

}  // namespace

// Both thresholds are inclusive: 0.8 gives 3, 0.75 gives 2, and anything lower, including a NaN,
// gives 1.
int StabilityLevel(float confidence) {
    if (confidence >= 0.8f) return 3;
    if (confidence >= 0.7f) return 2;
    return 1;
}

CameraWindow::CameraWindow(std::string displayName, std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel)
    : displayName_(std::move(displayName)), frameWidth_(width), frameHeight_(height), bytesPerPixel_(bytesPerPixel) {}

// The join in Close is needed here because destroying a std::thread that is still joinable ends
// the process.
CameraWindow::~CameraWindow() { Close(); }

// Returns before the window exists, since Run creates it on the new thread. A thread that has
// already ended stays joinable, so after the user closes the window, or after a failed creation,
// Open does nothing until Close has been called.
void CameraWindow::Open() {
    if (windowThread_.joinable()) return;
    quitRequested_.store(false);
    windowThread_ = std::thread([this] { Run(); });
}

// Waits for Run to leave its loop and destroy the window. It must not be called on the window
// thread, which cannot join itself.
void CameraWindow::Close() {
    if (!windowThread_.joinable()) return;
    quitRequested_.store(true);
    windowThread_.join();
}

bool CameraWindow::windowExists() const {
    std::lock_guard lock(windowMutex_);
    return dialog_ != nullptr;
}

std::uintptr_t CameraWindow::windowHandle() const {
    std::lock_guard lock(windowMutex_);
    return dialog_ ? dialog_->Handle() : 0;
}

int CameraWindow::level() const {
    std::lock_guard lock(windowMutex_);
    return level_;
}

// Creates, serves and destroys the window on one thread. UpdateImage only fills image_ and sets
// imageChanged_; the presenting happens here.
void CameraWindow::Run() {
    try {
        window::WindowCreateInfo info;
        info.displayName = displayName_;
        info.title = kTitle;
        info.className = kTitle;
        info.positioned = false;
        info.width = frameWidth_;
        info.height = frameHeight_ + kCameraWindowStripHeight;
        info.resizable = false;
        auto dialog = window::NativeWindow::Create(info);
        auto presenter = window::WindowSwapChain::Create(displayName_, dialog->Handle(),
                                                         static_cast<std::uint32_t>(info.width),
                                                         static_cast<std::uint32_t>(info.height));
        dialog->Show();
        // The window and its presenter are published together under the lock, because UpdateImage
        // and the loop below take a non-null dialog_ to mean that both are ready.
        std::lock_guard lock(windowMutex_);
        dialog_ = std::move(dialog);
        presenter_ = std::move(presenter);
    } catch (const std::exception& error) {
        ZORQ_LOG("[ERR ] [CamWnd] {}({}) The camera window cannot open: {}", error.what());
        return;  // no window: later updates do nothing
    }

    window::WindowMessage message;
    while (!quitRequested_.load()) {
        // The wait runs without the lock so that UpdateImage is not held up by it. Reading dialog_
        // unlocked works because only this thread replaces it.
        if (dialog_->NextMessage(message, kMessageWait) && message.type == window::MessageType::Quit) break;
        std::lock_guard lock(windowMutex_);
        if (imageChanged_) {
            presenter_->Present(image_.data(), static_cast<std::uint32_t>(frameWidth_),
                                static_cast<std::uint32_t>(frameHeight_ + kCameraWindowStripHeight),
                                static_cast<std::uint32_t>(frameWidth_) * 4);
            imageChanged_ = false;
        }
    }
    quitRequested_.store(false);
    std::lock_guard lock(windowMutex_);
    // The presenter goes first because it was created on the window's handle, which must still
    // exist while it is released.
    presenter_.reset();
    dialog_->Destroy();
    dialog_.reset();
}

// Draws the box straight into the caller's frame, so the caller's pixels change, then composes a
// copy for the window thread. A confidence of zero, below zero or NaN draws no box and sets level
// 1. Without a window or a frame nothing is touched.
void CameraWindow::UpdateImage(std::uint8_t* frame, const FaceBox& box, float confidence) {
    std::lock_guard lock(windowMutex_);
    if (!dialog_ || frame == nullptr) return;
    if (confidence > 0.0f) {
        const FramePoint corners[4] = {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
        DrawQuad(frame, frameWidth_, frameHeight_, corners, 255, 0, 0);
        level_ = StabilityLevel(confidence);
    } else {
        level_ = 1;
    }
    Compose(frame);
    imageChanged_ = true;
}

// Builds the client image: the frame on top and the strip with the level bar below it. The caller
// must hold windowMutex_, since image_ and level_ are shared with the window thread.
void CameraWindow::Compose(const std::uint8_t* frame) {
    const std::int32_t height = frameHeight_ + kCameraWindowStripHeight;
    image_.assign(static_cast<std::size_t>(frameWidth_) * static_cast<std::size_t>(height) * 4, std::byte{0xF0});
    // Frames with another pixel size are not converted, and their area keeps the grey fill.
    if (bytesPerPixel_ == 3) {
        for (std::int32_t row = 0; row < frameHeight_; ++row) {
            // The frame is stored bottom row first and the window image top row first, so output
            // row 0 reads stored row frameHeight_ - 1.
            const std::uint8_t* source = frame + static_cast<std::size_t>(frameHeight_ - 1 - row) * frameWidth_ * 3;
            for (std::int32_t x = 0; x < frameWidth_; ++x) {
                setPixel(image_, frameWidth_, x, row, source[x * 3 + 2], source[x * 3 + 1], source[x * 3]);
            }
        }
    }
    for (std::int32_t y = 0; y < kBarHeight; ++y) {
        // The bar is cut off at the right edge of a narrow frame. Its height is not checked: it
        // reaches row frameHeight_ + 47, so the strip must be at least 48 rows high.
        for (std::int32_t x = 0; x < kBarWidth && kBarX + x < frameWidth_; ++x) {
            const bool border = y == 0 || x == 0 || y == kBarHeight - 1 || x == kBarWidth - 1;
            // Multiplying before dividing keeps the integer result in whole pixels; dividing
            // level_ first would lose the fraction.
            const bool filled = x < kBarWidth * level_ / kStabilityLevels;
            const std::int32_t py = frameHeight_ + kBarY + y;
            if (border) {
                setPixel(image_, frameWidth_, kBarX + x, py, 0x80, 0x80, 0x80);
            } else if (filled) {
                setPixel(image_, frameWidth_, kBarX + x, py, 0x06, 0xB0, 0x25);
            }
        }
    }
}

// Draws a horizontal or vertical line into a bottom-up frame of three bytes per pixel, with y
// counted from the top. The end point is left out: from (10, 20) to (14, 20), n is 4 and columns
// 10 to 13 are set in stored row height - 20.
void CameraWindow::DrawLine(std::uint8_t* frame, std::int32_t width, std::int32_t height, std::int32_t x0,
                            std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const auto n = static_cast<std::int32_t>(std::sqrt(dx * dx + dy * dy));
    if (n == 0) return;
    const double angle = std::atan2(dy, dx);
    // The cast leaves a step of -1, 0 or 1, which follows the line exactly only when it is
    // parallel to an axis.
    const auto sx = static_cast<std::int32_t>(std::cos(angle));
    const auto sy = static_cast<std::int32_t>(std::sin(angle));
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t column = x0 + i * sx;
        const std::int32_t row = height - y0 - i * sy;
        // Pixels outside the frame are skipped one by one, so a box partly outside still shows its
        // visible part.
        if (column < 0 || column >= width || row < 0 || row >= height) continue;
        std::uint8_t* p = frame + (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column)) * 3;
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    }
}

void CameraWindow::DrawQuad(std::uint8_t* frame, std::int32_t width, std::int32_t height, const FramePoint (&c)[4],
                            std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The second pass moves each corner one pixel outwards, which makes the outline two pixels
    // thick. This relies on the corner order top left, top right, bottom right, bottom left.
    for (std::int32_t k = 0; k < 2; ++k) {
        // The fifth point repeats the first to close the outline. Each edge omits its end pixel,
        // which the next edge draws as its start.
        const FramePoint p[5] = {{c[0].x - k, c[0].y - k}, {c[1].x + k, c[1].y - k}, {c[2].x + k, c[2].y + k},
                                 {c[3].x - k, c[3].y + k}, {c[0].x - k, c[0].y - k}};
        for (int s = 0; s < 4; ++s) DrawLine(frame, width, height, p[s].x, p[s].y, p[s + 1].x, p[s + 1].y, red, green, blue);
    }
}

}  // namespace qxz::ga_dev
