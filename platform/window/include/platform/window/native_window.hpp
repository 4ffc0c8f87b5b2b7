#pragma once
// Top-level windows on the X display with a Win32-like message stream: key messages carry
// Win32 virtual-key numbers, keys pressed while Alt is held arrive as system keys and system
// characters, and closing, destroying and quitting are messages the owner's loop handles.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vaxo::platform::window {

// Win32 virtual-key numbers; letters and digits are their upper-case ASCII codes.
enum VirtualKey : std::uint32_t {
    kKeyBack = 0x08,
    kKeyTab = 0x09,
    kKeyReturn = 0x0D,
    kKeyShift = 0x10,
    kKeyControl = 0x11,
    kKeyMenu = 0x12,  // Alt
    kKeyEscape = 0x1B,
    kKeySpace = 0x20,
    kKeyPrior = 0x21,
    kKeyNext = 0x22,
    kKeyEnd = 0x23,
    kKeyHome = 0x24,
    kKeyLeft = 0x25,
    kKeyUp = 0x26,
    kKeyRight = 0x27,
    kKeyDown = 0x28,
    kKeyInsert = 0x2D,
    kKeyDelete = 0x2E,
    kKeyNumpad0 = 0x60,  // to 0x69
    kKeyF1 = 0x70,       // to F12 = 0x7B
    kKeyF2 = 0x71,
    kKeyF4 = 0x73,
    kKeyF12 = 0x7B,
    kKeyLeftShift = 0xA0,
    kKeyRightShift = 0xA1,
    kKeyLeftControl = 0xA2,
    kKeyRightControl = 0xA3,
};

enum class MessageType {
    Close,       // the user or another thread asked the window to close
    Destroy,     // the window is gone
    Show,        // the window became visible
    KeyDown,
    KeyUp,
    SysKeyDown,  // Alt itself, or a key while Alt is held
    SysKeyUp,
    Char,
    SysChar,     // a character typed while Alt is held
    MouseMove,
    MouseButton,
    MouseWheel,
    Resize,
    Focus,
    Quit,        // ends the owner's message loop
};

struct WindowMessage {
    MessageType type = MessageType::Quit;
    std::uint32_t key = 0;      // key messages: virtual key
    char32_t character = 0;     // Char, SysChar
    std::int32_t x = 0, y = 0;  // mouse messages: client position; Resize: new size
    int button = 0;             // MouseButton: 0 left, 1 right, 2 middle
    bool down = false;          // MouseButton: pressed; Focus: gained
    float wheel = 0.0f;         // MouseWheel: +1 per notch away from the user
};

struct WindowCreateInfo {
    std::string displayName;  // empty: $DISPLAY
    std::string title;
    std::string className;    // WM_CLASS
    bool positioned = true;   // false: the window manager places it
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool borderless = false;  // a pop-up without decorations
    bool topmost = false;
    bool resizable = true;
    std::uintptr_t owner = 0;  // window the new one stays above (transient for)
    bool openGl = false;      // created with a double-buffered RGBA visual that GLX can draw on
};

class NativeWindow {
public:
    // Throws std::runtime_error when the display cannot be opened or the window not created.
    static std::unique_ptr<NativeWindow> Create(const WindowCreateInfo& info);
    // Destroys the window when it still exists.
    virtual ~NativeWindow() = default;

    virtual std::uintptr_t Handle() const = 0;
    virtual void Show() = 0;
    virtual void Raise() = 0;
    virtual void SetTopmost(bool topmost) = 0;
    virtual void SetGeometry(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
    virtual void SetResizable(bool resizable) = 0;
    virtual void ClientSize(std::int32_t& width, std::int32_t& height) const = 0;
    // Hidden or fully covered: drawing can be skipped.
    virtual bool Occluded() const = 0;

    // The next message, waiting up to `timeout`; false when none came.
    virtual bool NextMessage(WindowMessage& out, std::chrono::milliseconds timeout) = 0;
    // Safe from any thread.
    virtual void PostClose() = 0;
    virtual void PostQuit() = 0;
    // Removes the window and queues Destroy; later calls do nothing.
    virtual void Destroy() = 0;

    // The X Display* and the visual chosen for openGl windows, for the GL context.
    virtual void* NativeDisplay() const = 0;
    virtual void* NativeFramebufferConfig() const = 0;
};

// Whether an X display can be opened (empty: $DISPLAY).
bool DisplayAvailable(const std::string& displayName);

// What the X server knows of a window, for checks from outside its owner.
struct WindowAttributes {
    std::string title;
    std::string className;
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // root coordinates
    bool mapped = false;
    bool topmost = false;
    bool borderless = false;
    bool resizable = true;
    std::uintptr_t transientFor = 0;
};
std::optional<WindowAttributes> QueryWindow(const std::string& displayName, std::uintptr_t window);
// Top-level windows with this title.
std::optional<std::uintptr_t> FindWindowByTitle(const std::string& displayName, const std::string& title);

// Synthetic input, as a user would give it; false when the display or window is gone.
bool SendKey(const std::string& displayName, std::uintptr_t window, std::uint32_t virtualKey, bool down,
             bool altHeld = false, bool shiftHeld = false);
bool SendCloseRequest(const std::string& displayName, std::uintptr_t window);
// A key pressed or released on the display's keyboard itself (what isKeyDown sees).
bool PressDesktopKey(const std::string& displayName, std::uint32_t virtualKey, bool down);

}  // namespace vaxo::platform::window
