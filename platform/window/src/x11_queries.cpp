// Looking at and poking windows from outside their owner: what a test or a second tool does.
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <vector>

#include "platform/window/native_window.hpp"
#include "x11_display.hpp"

namespace vaxo::platform::window {
namespace {

// Reads at most 1024 32-bit units (4096 bytes) of a property of any type. The count is in items,
// not bytes, and is cleared first so that callers see no items after a failure.
std::vector<unsigned char> Property(Display* d, Window w, Atom property, Atom& type, int& format,
                                    unsigned long& count) {
    unsigned long after = 0;
    unsigned char* data = nullptr;
    count = 0;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr) {
        return {};
    }
    // Xlib hands out 32-bit items as longs, so with 8-byte longs three items fill 24 bytes, not
    // 12.
    const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? 2 : 1;
    std::vector<unsigned char> bytes(data, data + count * unit);
    XFree(data);
    return bytes;
}

std::string WindowTitle(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    // The UTF-8 title comes first; WM_NAME is asked only when that one is missing or empty.
    const auto bytes = Property(d, w, x11::Intern(d, "_NET_WM_NAME"), type, format, count);
    if (!bytes.empty()) return std::string(bytes.begin(), bytes.end());
    char* name = nullptr;
    std::string title;
    if (XFetchName(d, w, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

}  // namespace

std::optional<WindowAttributes> QueryWindow(const std::string& displayName, std::uintptr_t window) {
    auto display = x11::OpenDisplay(displayName);
    if (!display || window == 0) return std::nullopt;
    Display* d = display.get();
    const Window w = Window(window);
    XWindowAttributes attributes{};
    // Also the exit for a window that no longer exists: the error goes to the handler set by
    // OpenDisplay and the call returns 0.
    if (!XGetWindowAttributes(d, w, &attributes)) return std::nullopt;
    WindowAttributes out;
    Window child = 0;
    // The position in the attributes is relative to the parent, which may be a window manager's
    // frame. Translating the window's own origin gives root coordinates: (4, 24) inside a frame at
    // (100, 100) becomes (104, 124).
    XTranslateCoordinates(d, w, attributes.root, 0, 0, &out.x, &out.y, &child);
    out.width = attributes.width;
    out.height = attributes.height;
    // IsViewable also needs every ancestor to be mapped, so a window inside a hidden frame counts
    // as not mapped.
    out.mapped = attributes.map_state == IsViewable;
    out.title = WindowTitle(d, w);
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
        if (hint.res_class != nullptr) out.className = hint.res_class;
        // Both strings were allocated by Xlib for the caller; the class has been copied by now.
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    const auto state = Property(d, w, x11::Intern(d, "_NET_WM_STATE"), type, format, count);
    const Atom above = x11::Intern(d, "_NET_WM_STATE_ABOVE");
    // The format check keeps the step of sizeof(long) in line with how Property sized the bytes.
    for (unsigned long i = 0; i < count && format == 32; ++i) {
        long value = 0;
        std::memcpy(&value, state.data() + i * sizeof(long), sizeof(long));
        if (Atom(value) == above) out.topmost = true;
    }
    const auto motif = Property(d, w, x11::Intern(d, "_MOTIF_WM_HINTS"), type, format, count);
    // Items 0 and 2 are read, hence at least three. Bit 2 of the flags says that the decorations
    // item is meaningful: flags 2 with decorations 0 is borderless, flags 0 with decorations 0 is
    // not.
    if (count >= 3 && format == 32) {
        long flags = 0, decorations = 0;
        std::memcpy(&flags, motif.data(), sizeof(long));
        std::memcpy(&decorations, motif.data() + 2 * sizeof(long), sizeof(long));
        out.borderless = (flags & 2) != 0 && decorations == 0;
    }
    XSizeHints hints{};
    long supplied = 0;
    // Fixed size means that both limits are given and agree in both directions. Limits of 800x600
    // and 800x600 make it fixed; 800x600 and 800x900 leave it resizable, as does a missing limit.
    if (XGetWMNormalHints(d, w, &hints, &supplied) && (hints.flags & PMinSize) && (hints.flags & PMaxSize)) {
        out.resizable = !(hints.min_width == hints.max_width && hints.min_height == hints.max_height);
    }
    Window owner = 0;
    if (XGetTransientForHint(d, w, &owner)) out.transientFor = owner;
    return out;
}

std::optional<std::uintptr_t> FindWindowByTitle(const std::string& displayName, const std::string& title) {
    auto display = x11::OpenDisplay(displayName);
    if (!display) return std::nullopt;
    Display* d = display.get();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Looks only at direct children of the root. They come in stacking order from the bottom, so
    // among equal titles the lowest window is returned.
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return std::nullopt;
    std::optional<std::uintptr_t> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (WindowTitle(d, children[i]) == title) found = std::uintptr_t(children[i]);
    }
    if (children != nullptr) XFree(children);
    return found;
}

bool SendKey(const std::string& displayName, std::uintptr_t window, std::uint32_t virtualKey, bool down,
             bool altHeld, bool shiftHeld) {
    auto display = x11::OpenDisplay(displayName);
    if (!display || window == 0) return false;
    Display* d = display.get();
    const KeySym sym = x11::KeySymFromVirtualKey(virtualKey);
    // The generic shift and control keys end here, having no symbol; their left and right versions
    // do have one.
    if (sym == NoSymbol) return false;
    XEvent event{};
    event.xkey.type = down ? KeyPress : KeyRelease;
    event.xkey.display = d;
    event.xkey.window = Window(window);
    event.xkey.root = DefaultRootWindow(d);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(d, sym);
    // Alt and Shift exist only as state bits on this one event, with Alt as Mod1; no press of the
    // modifier itself is sent.
    event.xkey.state = (altHeld ? Mod1Mask : 0u) | (shiftHeld ? ShiftMask : 0u);
    const Status sent =
        XSendEvent(d, Window(window), True, down ? KeyPressMask : KeyReleaseMask, &event);
    // Waits until the server has processed the request; the window's owner may still have the
    // event ahead of it.
    XSync(d, False);
    return sent != 0;
}

bool SendCloseRequest(const std::string& displayName, std::uintptr_t window) {
    auto display = x11::OpenDisplay(displayName);
    if (!display || window == 0) return false;
    Display* d = display.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = x11::Intern(d, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(x11::Intern(d, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty mask the event goes to the client that created the window, whatever events it
    // selected. That client decides whether to close.
    const Status sent = XSendEvent(d, Window(window), False, NoEventMask, &event);
    XSync(d, False);
    return sent != 0;
}

bool PressDesktopKey(const std::string& displayName, std::uint32_t virtualKey, bool down) {
    auto display = x11::OpenDisplay(displayName);
    if (!display) return false;
    Display* d = display.get();
    int event = 0, error = 0, major = 0, minor = 0;
    const KeySym sym = x11::KeySymFromVirtualKey(virtualKey);
    if (sym == NoSymbol || !XTestQueryExtension(d, &event, &error, &major, &minor)) return false;
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) return false;
    // Enters the server's input like a real key, so the key stays held until a call with `down`
    // false. The last argument is a delay in milliseconds, and CurrentTime is 0: no delay.
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    // Makes the server handle the key before returning, so that a later query on another
    // connection can see it.
    XSync(d, False);
    return true;
}

}  // namespace vaxo::platform::window
