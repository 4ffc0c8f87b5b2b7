// A top-level X window with its own display connection and a queue of Win32-like messages.
#include <X11/Xatom.h>
#include <epoxy/glx.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <stdexcept>

#include "platform/window/native_window.hpp"
#include "x11_display.hpp"

namespace vaxo::platform::window {
namespace {

// The _MOTIF_WM_HINTS record through which window managers are told to draw no frame.
struct MotifHints {
    // Xlib takes format-32 property data as an array of long, even where long is 64 bits wide, so
    // the fields are longs and not 32-bit integers. The constructor passes them as 5 elements in
    // this order.
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
};
constexpr unsigned long kMotifDecorationsFlag = 2;

// Turns the X events of one window into a queue of messages. NextMessage reads the connection,
// Translate updates the cached size and visibility and posts messages, and TakePosted hands them
// out in order. PostClose, PostQuit and Destroy feed the same queue, and the eventfd wakes a
// waiting NextMessage. X events therefore reach the cached state only while someone calls
// NextMessage.
class X11Window final : public NativeWindow {
public:
    explicit X11Window(const WindowCreateInfo& info) : info_(info) {
        display_ = x11::OpenDisplay(info.displayName);
        if (!display_) throw std::runtime_error("cannot open the X display");
        Display* d = display_.get();
        const int screen = DefaultScreen(d);
        Visual* visual = DefaultVisual(d, screen);
        int depth = DefaultDepth(d, screen);
        XSetWindowAttributes attributes{};
        unsigned long mask = CWEventMask | CWBackPixel | CWBorderPixel;
        if (info.openGl) {
            ChooseGlVisual(screen, visual, depth);
            colormap_ = XCreateColormap(d, RootWindow(d, screen), visual, AllocNone);
            // A window whose visual differs from its parent's needs a colormap made for that
            // visual and a border pixel of its own; with either inherited, XCreateWindow can fail
            // with BadMatch.
            attributes.colormap = colormap_;
            mask |= CWColormap;
        }
        attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | StructureNotifyMask | FocusChangeMask | VisibilityChangeMask |
                                ExposureMask;
        attributes.background_pixel = BlackPixel(d, screen);
        attributes.border_pixel = 0;
        // X refuses a zero width or height, so each side gets its own default: 0 by 300 becomes
        // 640 by 300.
        const int width = info.width > 0 ? info.width : 640, height = info.height > 0 ? info.height : 480;
        window_ = XCreateWindow(d, RootWindow(d, screen), info.x, info.y, unsigned(width), unsigned(height), 0,
                                depth, InputOutput, visual, mask, &attributes);
        if (window_ == 0) throw std::runtime_error("cannot create the X window");
        width_ = width;
        height_ = height;

        deleteAtom_ = x11::Intern(d, "WM_DELETE_WINDOW");
        // With this protocol registered, the window manager sends a ClientMessage when the user
        // closes the window, instead of cutting the connection.
        XSetWMProtocols(d, window_, &deleteAtom_, 1);
        XStoreName(d, window_, info.title.c_str());
        XChangeProperty(d, window_, x11::Intern(d, "_NET_WM_NAME"), x11::Intern(d, "UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(info.title.data()),
                        int(info.title.size()));
        XClassHint classHint{};
        std::string className = info.className;
        classHint.res_name = className.data();
        classHint.res_class = className.data();
        XSetClassHint(d, window_, &classHint);
        if (info.borderless) {
            // The flag marks only the decorations field as meaningful, and its 0 asks for none.
            const MotifHints hints{kMotifDecorationsFlag, 0, 0, 0, 0};
            const Atom motif = x11::Intern(d, "_MOTIF_WM_HINTS");
            XChangeProperty(d, window_, motif, motif, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&hints), 5);
        }
        if (info.owner != 0) XSetTransientForHint(d, window_, Window(info.owner));
        WriteSizeHints(info.resizable);
        if (info.topmost) x11::SetAbove(d, window_, true);

        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        XFlush(d);
    }

    ~X11Window() override {
        // Destroy comes first because it still posts through wake_ and uses the display; the
        // descriptor is closed last.
        Destroy();
        if (colormap_ != 0) XFreeColormap(display_.get(), colormap_);
        if (framebufferConfigs_ != nullptr) XFree(framebufferConfigs_);
        if (wake_ >= 0) close(wake_);
    }

    std::uintptr_t Handle() const override { return destroyed_ ? 0 : std::uintptr_t(window_); }

    void Show() override {
        if (destroyed_) return;
        XMapRaised(display_.get(), window_);
        // A window manager may have placed it elsewhere; the pop-up must cover its rectangle.
        if (info_.positioned) XMoveWindow(display_.get(), window_, info_.x, info_.y);
        XFlush(display_.get());
    }

    void Raise() override {
        if (destroyed_) return;
        XRaiseWindow(display_.get(), window_);
        XFlush(display_.get());
    }

    void SetTopmost(bool topmost) override {
        if (destroyed_) return;
        x11::SetAbove(display_.get(), window_, topmost);
        XFlush(display_.get());
    }

    void SetGeometry(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override {
        if (destroyed_ || width <= 0 || height <= 0) return;
        info_.x = x;
        info_.y = y;
        width_ = width;
        height_ = height;
        // The hints go out before the resize: a fixed-size window still has its old size as
        // minimum and maximum, and the window manager could hold it to that. Since width_ and
        // height_ already carry the new size, a ConfigureNotify with that size posts no Resize.
        WriteSizeHints(info_.resizable);
        XMoveResizeWindow(display_.get(), window_, x, y, unsigned(width), unsigned(height));
        XFlush(display_.get());
    }

    void SetResizable(bool resizable) override {
        if (destroyed_) return;
        info_.resizable = resizable;
        WriteSizeHints(resizable);
        XFlush(display_.get());
    }

    void ClientSize(std::int32_t& width, std::int32_t& height) const override {
        width = width_;
        height = height_;
    }

    // A new window counts as occluded until NextMessage has handled its MapNotify.
    bool Occluded() const override { return !mapped_ || fullyObscured_; }

    bool NextMessage(WindowMessage& out, std::chrono::milliseconds timeout) override {
        if (TakePosted(out)) return true;
        Display* d = display_.get();
        while (true) {
            // XPending must come before poll: Xlib may already have read events into its own
            // queue, where the socket no longer shows them. It also flushes pending requests.
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                Translate(event);
                if (TakePosted(out)) return true;
            }
            pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_, POLLIN, 0}};
            const int ready = poll(fds, 2, int(timeout.count()));
            // One read resets the counter to zero however many posts raised it; the messages
            // themselves wait in posted_.
            if (fds[1].revents & POLLIN) {
                eventfd_t value;
                eventfd_read(wake_, &value);
            }
            if (TakePosted(out)) return true;
            if (ready <= 0) return false;
            // After one wake the loop only drains what is there. If a VisibilityNotify ends a 16
            // ms wait after 5 ms, it yields no message, the next poll does not wait, and with
            // nothing else pending the result is false.
            timeout = std::chrono::milliseconds(0);
        }
    }

    void PostClose() override { Post({MessageType::Close}); }
    void PostQuit() override { Post({MessageType::Quit}); }

    void Destroy() override {
        if (destroyed_) return;
        // Set first, so that a second call, such as the destructor's, does nothing, and Show,
        // Raise and the setters leave the dead window alone.
        destroyed_ = true;
        XDestroyWindow(display_.get(), window_);
        XSync(display_.get(), False);
        Post({MessageType::Destroy});
    }

    void* NativeDisplay() const override { return display_.get(); }
    void* NativeFramebufferConfig() const override {
        return framebufferConfigs_ != nullptr ? framebufferConfigs_[0] : nullptr;
    }

private:
    void ChooseGlVisual(int screen, Visual*& visual, int& depth) {
        const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                                  GLX_RGBA_BIT, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                                  GLX_ALPHA_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
        int count = 0;
        // The array stays allocated until the destructor because NativeFramebufferConfig hands out
        // its first entry, the one whose visual the window is created with.
        framebufferConfigs_ = glXChooseFBConfig(display_.get(), screen, attributes, &count);
        if (framebufferConfigs_ == nullptr || count == 0) throw std::runtime_error("no GLX framebuffer configuration");
        XVisualInfo* info = glXGetVisualFromFBConfig(display_.get(), framebufferConfigs_[0]);
        if (info == nullptr) throw std::runtime_error("no visual for the GLX configuration");
        visual = info->visual;
        depth = info->depth;
        XFree(info);
    }

    void WriteSizeHints(bool resizable) {
        XSizeHints* hints = XAllocSizeHints();
        // XSetWMNormalHints replaces the whole property, so the flags are built anew on each call,
        // and resizable true drops earlier limits. For a fixed 800 by 600 window, minimum and
        // maximum are both 800 by 600.
        hints->flags = PSize;
        hints->width = width_;
        hints->height = height_;
        if (info_.positioned) {
            hints->flags |= PPosition | USPosition;
            hints->x = info_.x;
            hints->y = info_.y;
        }
        if (!resizable) {
            hints->flags |= PMinSize | PMaxSize;
            hints->min_width = hints->max_width = width_;
            hints->min_height = hints->max_height = height_;
        }
        XSetWMNormalHints(display_.get(), window_, hints);
        XFree(hints);
    }

    void Post(const WindowMessage& message) {
        {
            // The message is queued before the wake, so a reader woken by the eventfd finds it,
            // and the lock is already released by then.
            std::lock_guard lock(postedMutex_);
            posted_.push_back(message);
        }
        eventfd_write(wake_, 1);
    }

    bool TakePosted(WindowMessage& out) {
        std::lock_guard lock(postedMutex_);
        if (posted_.empty()) return false;
        out = posted_.front();
        posted_.pop_front();
        return true;
    }

    void Translate(XEvent& event) {
        switch (event.type) {
            case ClientMessage:
                // The window stays alive here; whoever reads Close decides whether to call
                // Destroy.
                if (Atom(event.xclient.data.l[0]) == deleteAtom_) Post({MessageType::Close});
                break;
            case MapNotify:
                mapped_ = true;
                Post({MessageType::Show});
                break;
            case UnmapNotify:
                mapped_ = false;
                break;
            case VisibilityNotify:
                fullyObscured_ = event.xvisibility.state == VisibilityFullyObscured;
                break;
            case ConfigureNotify:
                // ConfigureNotify also reports moves and restacking, so only a changed size makes
                // a Resize.
                if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
                    width_ = event.xconfigure.width;
                    height_ = event.xconfigure.height;
                    WindowMessage m{MessageType::Resize};
                    m.x = width_;
                    m.y = height_;
                    Post(m);
                }
                break;
            case FocusIn:
            case FocusOut: {
                WindowMessage m{MessageType::Focus};
                m.down = event.type == FocusIn;
                Post(m);
                break;
            }
            case KeyPress:
            case KeyRelease:
                TranslateKey(event.xkey);
                break;
            case ButtonPress:
            case ButtonRelease:
                TranslateButton(event.xbutton);
                break;
            case MotionNotify: {
                WindowMessage m{MessageType::MouseMove};
                m.x = event.xmotion.x;
                m.y = event.xmotion.y;
                Post(m);
                break;
            }
            default:
                break;
        }
    }

    void TranslateKey(XKeyEvent& key) {
        const bool press = key.type == KeyPress;
        char text[16] = {};
        KeySym sym = NoSymbol;
        const int length = XLookupString(&key, text, sizeof(text) - 1, &sym, nullptr);
        const std::uint32_t virtualKey = x11::VirtualKeyFromKeySym(sym);
        // The state field holds the modifiers from just before the event, so pressing Alt itself
        // shows no Mod1 yet; the key check makes that press a SysKeyDown too.
        const bool alt = (key.state & Mod1Mask) != 0 || virtualKey == kKeyMenu;
        if (virtualKey != 0) {
            WindowMessage m{alt ? (press ? MessageType::SysKeyDown : MessageType::SysKeyUp)
                                : (press ? MessageType::KeyDown : MessageType::KeyUp)};
            m.key = virtualKey;
            Post(m);
        }
        // Control codes are left to the key messages: Enter gives 0x0D and Ctrl+A gives 0x01, so
        // neither posts a character.
        if (press && length == 1 && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F) {
            WindowMessage m{(key.state & Mod1Mask) != 0 ? MessageType::SysChar : MessageType::Char};
            // Going through unsigned char keeps Latin-1 bytes positive: 0xE9 becomes U+00E9, where
            // a signed char would widen to 0xFFFFFFE9.
            m.character = char32_t(static_cast<unsigned char>(text[0]));
            Post(m);
        }
    }

    void TranslateButton(const XButtonEvent& button) {
        if (button.button == Button4 || button.button == Button5) {
            // X reports each wheel notch as a press and a release, so counting only presses gives
            // one step per notch.
            if (button.type != ButtonPress) return;
            WindowMessage m{MessageType::MouseWheel};
            m.wheel = button.button == Button4 ? 1.0f : -1.0f;
            Post(m);
            return;
        }
        // X numbers the buttons 1 left, 2 middle, 3 right; the messages use 0 left, 1 right, 2
        // middle. Entry 0 only fills the table's start, and the check below keeps higher buttons,
        // such as 8, from reading past its end.
        static constexpr int kButtonIndex[] = {-1, 0, 2, 1};
        if (button.button > 3) return;
        WindowMessage m{MessageType::MouseButton};
        m.button = kButtonIndex[button.button];
        m.down = button.type == ButtonPress;
        m.x = button.x;
        m.y = button.y;
        Post(m);
    }

    // A working copy: SetGeometry and SetResizable change it, and WriteSizeHints takes the
    // position from it.
    WindowCreateInfo info_;
    x11::DisplayPtr display_;
    Window window_ = 0;
    Colormap colormap_ = 0;
    GLXFBConfig* framebufferConfigs_ = nullptr;
    Atom deleteAtom_ = 0;
    int wake_ = -1;
    bool destroyed_ = false;
    bool mapped_ = false;
    bool fullyObscured_ = false;
    std::int32_t width_ = 0, height_ = 0;
    std::mutex postedMutex_;
    std::deque<WindowMessage> posted_;
};

}  // namespace

// Failure shows as a std::runtime_error from the constructor, not as a null pointer.
std::unique_ptr<NativeWindow> NativeWindow::Create(const WindowCreateInfo& info) {
    return std::make_unique<X11Window>(info);
}

bool DisplayAvailable(const std::string& displayName) { return x11::OpenDisplay(displayName) != nullptr; }

}  // namespace vaxo::platform::window
