#pragma once
// Shows a B8G8R8A8 image in a window: the present half of a swap chain whose back buffer the
// caller renders into. It has its own display connection, so any one thread may present while
// the window's thread pumps messages.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vaxo::platform::window {

class WindowSwapChain {
public:
    // Throws std::runtime_error when the display cannot be opened.
    static std::unique_ptr<WindowSwapChain> Create(const std::string& displayName, std::uintptr_t window,
                                                   std::uint32_t width, std::uint32_t height);
    virtual ~WindowSwapChain() = default;
    // Copies width x height texels (rows `rowPitch` bytes apart) to the window's top-left
    // corner; false when the window is gone.
    virtual bool Present(const std::byte* bgra, std::uint32_t width, std::uint32_t height,
                         std::uint32_t rowPitch) = 0;
};

// Reads back what the window shows (for checks); B8G8R8A8 rows, empty when it cannot.
std::vector<std::byte> CaptureWindow(const std::string& displayName, std::uintptr_t window, std::uint32_t& width,
                                     std::uint32_t& height);

}  // namespace vaxo::platform::window
