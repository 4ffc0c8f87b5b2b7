/*
 * Opens display connections, translates between key symbols and virtual keys, and switches a
 * window's keep-above state. Letters, digits, F1 to F12 and the keypad digits are translated by
 * their offset within a range; other keys go through one table that is searched from the front in
 * both directions.
 */
#include "x11_display.hpp"

#include "platform/window/native_window.hpp"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <array>
#include <mutex>
#include <utility>

#include <spdlog/spdlog.h>

namespace vaxo::platform::window::x11 {
namespace {

// Xlib ignores the result. A handler must not send requests on the display; XGetErrorText only
// looks up text.
int LogProtocolError(Display* display, XErrorEvent* error) {
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    spdlog::debug("[Window] X protocol error {} (request {}): {}", int(error->error_code), int(error->request_code),
                  text);
    return 0;
}

struct KeyPair {
    KeySym sym;
    std::uint32_t key;
};
// Order matters where a virtual key appears twice, as the first entry wins on the way back:
// kKeyReturn gives XK_Return, not XK_KP_Enter, and kKeyMenu gives XK_Alt_L. The generic kKeyShift
// and kKeyControl have no entry and give NoSymbol.
constexpr std::array kKeyTable{
    KeyPair{XK_BackSpace, kKeyBack},     KeyPair{XK_Tab, kKeyTab},
    KeyPair{XK_Return, kKeyReturn},      KeyPair{XK_KP_Enter, kKeyReturn},
    KeyPair{XK_Escape, kKeyEscape},      KeyPair{XK_space, kKeySpace},
    KeyPair{XK_Prior, kKeyPrior},        KeyPair{XK_Next, kKeyNext},
    KeyPair{XK_End, kKeyEnd},            KeyPair{XK_Home, kKeyHome},
    KeyPair{XK_Left, kKeyLeft},          KeyPair{XK_Up, kKeyUp},
    KeyPair{XK_Right, kKeyRight},        KeyPair{XK_Down, kKeyDown},
    KeyPair{XK_Insert, kKeyInsert},      KeyPair{XK_Delete, kKeyDelete},
    KeyPair{XK_Shift_L, kKeyLeftShift},  KeyPair{XK_Shift_R, kKeyRightShift},
    KeyPair{XK_Control_L, kKeyLeftControl}, KeyPair{XK_Control_R, kKeyRightControl},
    KeyPair{XK_Alt_L, kKeyMenu},         KeyPair{XK_Alt_R, kKeyMenu},
};

}  // namespace

void DisplayCloser::operator()(Display* display) const {
    if (display != nullptr) XCloseDisplay(display);
}

DisplayPtr OpenDisplay(const std::string& name) {
    static std::once_flag once;
    std::call_once(once, [] {
        // Has to precede the XOpenDisplay below; threads that arrive during the first call wait
        // until both settings are made.
        XInitThreads();
        XSetErrorHandler(LogProtocolError);
    });
    return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

Atom Intern(Display* display, const char* name) { return XInternAtom(display, name, False); }

std::uint32_t VirtualKeyFromKeySym(KeySym sym) {
    // Both cases share one virtual key: XK_c and XK_C give 'A' + 2 = 0x43.
    if (sym >= XK_a && sym <= XK_z) return std::uint32_t('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return std::uint32_t('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9) return std::uint32_t('0' + (sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F12) return std::uint32_t(kKeyF1 + (sym - XK_F1));
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return std::uint32_t(kKeyNumpad0 + (sym - XK_KP_0));
    for (const auto& pair : kKeyTable) {
        if (pair.sym == sym) return pair.key;
    }
    return 0;
}

KeySym KeySymFromVirtualKey(std::uint32_t virtualKey) {
    // Always the lower-case symbol, so XK_C does not survive a round trip; Shift travels
    // separately as modifier state.
    if (virtualKey >= 'A' && virtualKey <= 'Z') return XK_a + (virtualKey - 'A');
    if (virtualKey >= '0' && virtualKey <= '9') return XK_0 + (virtualKey - '0');
    if (virtualKey >= kKeyF1 && virtualKey <= kKeyF12) return XK_F1 + (virtualKey - kKeyF1);
    if (virtualKey >= kKeyNumpad0 && virtualKey <= kKeyNumpad0 + 9) return XK_KP_0 + (virtualKey - kKeyNumpad0);
    for (const auto& pair : kKeyTable) {
        if (pair.key == virtualKey) return pair.sym;
    }
    return NoSymbol;
}

void SetAbove(Display* display, Window window, bool above) {
    const Atom state = Intern(display, "_NET_WM_STATE");
    const Atom aboveAtom = Intern(display, "_NET_WM_STATE_ABOVE");
    // The property serves a window that is not mapped yet, since the window manager reads it on
    // mapping. The message afterwards serves one that is already mapped.
    if (above) {
        XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&aboveAtom), 1);
    } else {
        XDeleteProperty(display, window, state);
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    // 1 adds the state named in the next field, 0 removes it.
    event.xclient.data.l[0] = above ? 1 : 0;
    event.xclient.data.l[1] = long(aboveAtom);
    // Goes to the root window with these masks because that is where the window manager listens.
    // It is only queued here and leaves with the connection's next flush.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

}  // namespace vaxo::platform::window::x11
