#pragma once
// Shared X11 helpers of the window layer: opening a display with a non-fatal error handler,
// atoms, and the key translation between X key symbols and Win32 virtual keys.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vaxo::platform::window::x11 {

struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Null when the display cannot be opened. Protocol errors (a window destroyed by another
// connection, for one) are logged instead of ending the process.
DisplayPtr OpenDisplay(const std::string& name);

Atom Intern(Display* display, const char* name);

// 0 for keys the layer does not name.
std::uint32_t VirtualKeyFromKeySym(KeySym sym);
KeySym KeySymFromVirtualKey(std::uint32_t virtualKey);

// _NET_WM_STATE_ABOVE through the window manager, or directly on a window not yet mapped.
void SetAbove(Display* display, Window window, bool above);

}  // namespace vaxo::platform::window::x11
