/*
 * Tells whether a key is held by asking the X server for the state of the whole keyboard,
 * whichever window has the focus. All threads share one display connection, opened by the first
 * call and used only under its mutex. The virtual key becomes a key symbol, then a keycode whose
 * bit is tested.
 */
#include "platform/window/keyboard_state.hpp"

#include <X11/keysym.h>

#include <mutex>

#include "platform/window/native_window.hpp"
#include "x11_display.hpp"

namespace vaxo::platform {
namespace {

struct KeyboardConnection {
    std::mutex mutex;
    window::x11::DisplayPtr display;
    bool opened = false;
};

KeyboardConnection& Connection() {
    static auto* connection = new KeyboardConnection;  // used until the process ends
    return *connection;
}

bool KeycodeDown(Display* display, KeySym sym) {
    if (sym == NoSymbol) return false;
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0) return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    // One bit per keycode: 38 is byte 4, bit 6.
    return (keys[code / 8] >> (code % 8)) & 1;
}

}  // namespace

bool isKeyDown(std::uint32_t virtualKey) {
    KeyboardConnection& c = Connection();
    std::lock_guard lock(c.mutex);
    if (!c.opened) {
        // Set before the attempt, so a display that fails to open is not tried again.
        c.opened = true;
        c.display = window::x11::OpenDisplay({});
    }
    Display* d = c.display.get();
    if (d == nullptr) return false;
    // The generic modifier keys are down when either of their two keys is.
    switch (virtualKey) {
        case window::kKeyShift:
            return KeycodeDown(d, XK_Shift_L) || KeycodeDown(d, XK_Shift_R);
        case window::kKeyControl:
            return KeycodeDown(d, XK_Control_L) || KeycodeDown(d, XK_Control_R);
        case window::kKeyMenu:
            return KeycodeDown(d, XK_Alt_L) || KeycodeDown(d, XK_Alt_R);
        default:
            return KeycodeDown(d, window::x11::KeySymFromVirtualKey(virtualKey));
    }
}

}  // namespace vaxo::platform
