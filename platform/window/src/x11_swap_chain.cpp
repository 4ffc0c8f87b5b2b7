// The present half of the display window's swap chain: XPutImage of the back buffer.
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "platform/window/window_swap_chain.hpp"
#include "x11_display.hpp"

namespace vaxo::platform::window {
namespace {

// Shows a caller's frame by copying it into an existing X window over a display connection of its
// own. The constructor reads the window's visual and depth once, and each Present wraps the
// caller's pixels in an XImage of that format without copying them first. The capture function
// goes the other way over a separate connection, so it shares no state with the swap chain.
class X11SwapChain final : public WindowSwapChain {
public:
    X11SwapChain(const std::string& displayName, std::uintptr_t window) : window_(Window(window)) {
        display_ = x11::OpenDisplay(displayName);
        if (!display_) throw std::runtime_error("cannot open the X display");
        Display* d = display_.get();
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, window_, &attributes)) throw std::runtime_error("the window is gone");
        visual_ = attributes.visual;
        depth_ = attributes.depth;
        gc_ = XCreateGC(d, window_, 0, nullptr);
    }
    ~X11SwapChain() override {
        // The destructor body runs before the members are destroyed, so the display is still held
        // while the graphics context is freed.
        if (gc_ != nullptr) XFreeGC(display_.get(), gc_);
    }

    bool Present(const std::byte* bgra, std::uint32_t width, std::uint32_t height,
                 std::uint32_t rowPitch) override {
        std::lock_guard lock(mutex_);
        Display* d = display_.get();
        // 24- and 32-bit TrueColor visuals keep pixels as little-endian B, G, R, X words.
        XImage* image = XCreateImage(d, visual_, unsigned(depth_), ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<std::byte*>(bgra)), width, height, 32,
                                     int(rowPitch));
        if (image == nullptr) return false;
        XPutImage(d, window_, gc_, image, 0, 0, 0, 0, width, height);
        // XDestroyImage frees the data pointer along with the structure, so it is cleared first;
        // otherwise the caller's buffer would be freed here.
        image->data = nullptr;  // the caller's memory
        XDestroyImage(image);
        XWindowAttributes attributes{};
        // This request waits for a reply, which also sends out the buffered XPutImage, so no
        // separate flush is needed.
        return XGetWindowAttributes(d, window_, &attributes) != 0;
    }

private:
    std::mutex mutex_;
    x11::DisplayPtr display_;
    Window window_;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    GC gc_ = nullptr;
};

}  // namespace

std::unique_ptr<WindowSwapChain> WindowSwapChain::Create(const std::string& displayName, std::uintptr_t window,
                                                         std::uint32_t, std::uint32_t) {
    return std::make_unique<X11SwapChain>(displayName, window);
}

std::vector<std::byte> CaptureWindow(const std::string& displayName, std::uintptr_t window, std::uint32_t& width,
                                     std::uint32_t& height) {
    auto display = x11::OpenDisplay(displayName);
    if (!display || window == 0) return {};
    Display* d = display.get();
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, Window(window), &attributes)) return {};
    XImage* image = XGetImage(d, Window(window), 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    // The outputs are written only once the image is in hand; the earlier returns leave them as
    // they were.
    width = std::uint32_t(attributes.width);
    height = std::uint32_t(attributes.height);
    std::vector<std::byte> pixels(std::size_t(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, int(x), int(y));
            // With width 100, pixel (3, 2) starts at byte (2 * 100 + 3) * 4 = 812, and the value
            // 0x112233 is stored as 33 22 11 FF.
            std::byte* out = pixels.data() + (std::size_t(y) * width + x) * 4;
            out[0] = std::byte(pixel & 0xFF);
            out[1] = std::byte((pixel >> 8) & 0xFF);
            out[2] = std::byte((pixel >> 16) & 0xFF);
            out[3] = std::byte(0xFF);
        }
    }
    XDestroyImage(image);
    return pixels;
}

}  // namespace vaxo::platform::window
