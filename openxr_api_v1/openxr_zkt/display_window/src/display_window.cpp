// The display window's life: its thread, its message loop and its start and close by the
// swapchain and session calls.
#include <exception>

#include <spdlog/spdlog.h>

#include "display_window_impl.hpp"
#include "platform/os/module_path.hpp"
#include "platform/os/thread_name.hpp"
#include "window_errors.hpp"

namespace vaxo::openxr {

namespace window = platform::window;

// The view-projection starts with a fixed 16:9 aspect (1.7777778), whatever the size of the
// display rectangle.
DisplayWindow::Impl::Impl(DisplayWindowConfig c, DisplayWindowHooks h)
    : config(std::move(c)), hooks(std::move(h)), viewProjection(WindowViewProjection(1.7777778f)) {}

DisplayWindow::DisplayWindow(DisplayWindowConfig config, DisplayWindowHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(hooks))) {}

DisplayWindow::~DisplayWindow() {
    // A thread that has already ended is still joinable. In that case there is no window left to
    // post to, and join returns at once.
    if (impl_->displayWindowThread.joinable()) {
        impl_->PostCloseToWindow();
        impl_->displayWindowThread.join();
    }
    impl_->ReleaseDrawingObjects();
}

void DisplayWindow::StartDisplayWindow() {
    Impl& s = *impl_;
    s.displayWindowReady = false;
    // Assigning to a std::thread that is still joinable terminates the process, so an earlier
    // thread is joined first. This blocks if that thread is still running.
    if (s.displayWindowThread.joinable()) s.displayWindowThread.join();
    {
        std::lock_guard lock(s.contextMutex);
        s.windowClosing = false;
    }
    // Cleared before the new thread starts; clearing it afterwards could erase that thread's own
    // report that it ended.
    s.threadEnded = false;
    s.displayWindowThread = std::thread([&s] { s.DisplayWindowThreadMain(); });
}

void DisplayWindow::StartForSwapchain(d3d::Device* device) {
    Impl& s = *impl_;
    // Held for the whole start, so a second caller waits here and then finds the window marked as
    // started.
    std::lock_guard lock(s.windowStartMutex);
    if (s.displayWindowStarted) return;
    try {
        // A window kept open through xrEndSession serves the next session as it is.
        if (!ThreadRunning()) {
            // A window that closed by itself left its objects for this thread to release.
            s.ReleaseDrawingObjects();
            StartDisplayWindow();
            // A thread that could not make its window ends; waiting for it would never finish.
            while (!s.displayWindowReady && !s.threadEnded) std::this_thread::sleep_for(s.config.readyPollInterval);
            CreateWindowResources(device);
        }
    } catch (const std::exception& e) {
        spdlog::error("### ERR ### [DisplayWindow] {}({}) {}", __func__, __LINE__, e.what());
    }
    // Also reached after a failure, so later swapchains do not retry until ClearStarted or
    // CloseDisplayWindow resets the flag.
    s.displayWindowStarted = true;
}

void DisplayWindow::ClearStarted() {
    std::lock_guard lock(impl_->windowStartMutex);
    impl_->displayWindowStarted = false;
}

// Waits for the window before posting the close, because a post without a window does nothing and
// the join would then never return. The start mutex stays held during the join, so a hook running
// on the window thread must not call Started(), which takes the same mutex.
void DisplayWindow::CloseDisplayWindow() {
    Impl& s = *impl_;
    std::lock_guard lock(s.windowStartMutex);
    if (s.displayWindowThread.joinable()) {
        while (!s.displayWindowReady && !s.threadEnded) std::this_thread::sleep_for(s.config.readyPollInterval);
        s.PostCloseToWindow();
        s.displayWindowThread.join();
    }
    s.ReleaseDrawingObjects();
    s.displayWindowStarted = false;
}

void DisplayWindow::Impl::DisplayWindowThreadMain() {
    platform::setCurrentThreadName("xr-display-win");
    try {
        if (platform::modulePathContaining(reinterpret_cast<const void*>(&CheckHResult)).empty()) {
            ThrowWindowFailure("Failed to get DLL handle", "GetModuleHandleExW", ORVANE_SOURCE_POSITION);
        }
        const DesktopRect& r = config.displayRect;
        window::WindowCreateInfo info;
        info.displayName = config.displayName;
        info.title = kDisplayWindowTitle;
        info.className = kDisplayWindowClassName;
        info.x = r.left;
        info.y = r.top;
        // Size from the edges: left 1920 and right 5760 give a width of 3840.
        info.width = r.right - r.left;
        info.height = r.bottom - r.top;
        info.borderless = true;
        info.owner = config.ownerWindow;
        try {
            // An empty rectangle takes the same error path as a window that could not be created.
            if (info.width <= 0 || info.height <= 0) throw std::runtime_error("empty display rectangle");
            auto created = window::NativeWindow::Create(info);
            // The lock covers just the hand-over of the pointer, which PostCloseToWindow reads
            // from other threads.
            std::lock_guard lock(windowMutex);
            window = std::move(created);
        } catch (const std::runtime_error&) {
            ThrowWindowFailure("Failed to create window", "CreateWindowExW", ORVANE_SOURCE_POSITION);
        }
        displayWindowWidth = info.width;
        displayWindowHeight = info.height;
        displayWindowHwnd = window->Handle();
        window->Show();
        // Set after the size and the handle, so that a thread waiting for it finds them filled in.
        displayWindowReady = true;
        RunMessageLoop();
    } catch (const std::exception& e) {
        spdlog::error("### ERR ### [DisplayWindow] {}({}) {}", __func__, __LINE__, e.what());
    }
    // Runs after a normal quit and after an error alike. Drawing is stopped before the window goes
    // away, and threadEnded is set last, when the window no longer exists.
    StopDrawing();
    displayWindowHwnd = 0;
    {
        std::lock_guard lock(windowMutex);
        window.reset();
    }
    threadEnded = true;
}

// Taking the mutex waits for a draw that is under way. The drawing objects stay alive here;
// ReleaseDrawingObjects frees them later on a caller's thread.
void DisplayWindow::Impl::StopDrawing() {
    std::lock_guard lock(contextMutex);
    windowClosing = true;
}

void DisplayWindow::Impl::ReleaseDrawingObjects() {
    std::lock_guard lock(contextMutex);
    ReleaseResources();
}

void DisplayWindow::Impl::PostCloseToWindow() {
    // Keeps the window thread from destroying the window between the test and the post.
    std::lock_guard lock(windowMutex);
    if (window) window->PostClose();
}

void DisplayWindow::Impl::RunMessageLoop() {
    window::WindowMessage message;
    while (true) {
        // No message within the wait time: the pause is used to notice that the control panel was
        // closed, even when this window gets no input.
        if (!window->NextMessage(message, kMessageWait)) {
            WatchControlPanel();
            continue;
        }
        if (message.type == window::MessageType::Quit) return;
        WindowProc(message);
    }
}

// Closing goes in steps: Close stops drawing and destroys the window, Destroy posts the quit, and
// Quit ends the message loop. Cases that break instead of returning also check the control panel
// at the end.
void DisplayWindow::Impl::WindowProc(const window::WindowMessage& message) {
    using window::MessageType;
    switch (message.type) {
        case MessageType::Destroy:
            window->PostQuit();
            return;
        case MessageType::Close:
            StopDrawing();
            window->Destroy();
            return;
        case MessageType::Show:
            window->Raise();
            return;
        case MessageType::SysKeyDown:
        case MessageType::SysKeyUp:
            // Remembers whether Alt is held, for the SysChar case below; other system keys leave
            // the state as it is.
            if (message.key == window::kKeyMenu) altKeyDown = message.type == MessageType::SysKeyDown;
            break;
        case MessageType::SysChar:
            if (message.character == kControlPanelShortcut && altKeyDown && hooks.hasControlPanel &&
                hooks.hasControlPanel()) {
                if (hooks.showControlPanel) hooks.showControlPanel();
                // WatchControlPanel runs right after this case, so isControlPanelVisible must
                // already be true when showControlPanel returns; otherwise stereo is switched
                // straight back on.
                panelShown = true;
                // On the primary monitor the panel must be readable, so the weave is paused.
                if (config.displayRect.left == 0 && config.displayRect.top == 0 && hooks.enableStereo) {
                    hooks.enableStereo(false);
                }
            }
            break;
        default:
            break;
    }
    WatchControlPanel();
}

// Switches stereo on once when the panel has closed, also on a monitor where it was never paused.
// A missing isControlPanelVisible hook counts as closed.
void DisplayWindow::Impl::WatchControlPanel() {
    if (!panelShown) return;
    if (hooks.isControlPanelVisible && hooks.isControlPanelVisible()) return;
    panelShown = false;
    if (hooks.enableStereo) hooks.enableStereo(true);
}

bool DisplayWindow::Started() const {
    // Blocks while another thread is starting or closing the window.
    std::lock_guard lock(impl_->windowStartMutex);
    return impl_->displayWindowStarted;
}
bool DisplayWindow::Ready() const { return impl_->displayWindowReady; }
// joinable() stays true after the thread function has returned, so threadEnded is needed to tell a
// finished thread from a running one.
bool DisplayWindow::ThreadRunning() const { return impl_->displayWindowThread.joinable() && !impl_->threadEnded; }
std::uintptr_t DisplayWindow::WindowHandle() const { return impl_->displayWindowHwnd; }
std::int32_t DisplayWindow::Width() const { return impl_->displayWindowWidth; }
std::int32_t DisplayWindow::Height() const { return impl_->displayWindowHeight; }
bool DisplayWindow::PanelShown() const { return impl_->panelShown; }
std::mutex& DisplayWindow::ContextMutex() { return impl_->contextMutex; }
// A borrowed pointer, read without taking the context mutex; it must not be used after the drawing
// objects are released.
d3d::Texture2D* DisplayWindow::BackBuffer() const { return impl_->backBuffer.get(); }
bool DisplayWindow::HasShaders() const { return impl_->HasShaders(); }
bool DisplayWindow::PresentsThroughGl() const {
    std::lock_guard lock(impl_->contextMutex);
    return bool(impl_->glSwapchain);
}

}  // namespace vaxo::openxr
