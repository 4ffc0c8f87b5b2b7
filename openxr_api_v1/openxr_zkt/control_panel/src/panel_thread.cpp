// The panel thread: window, GL context and Dear ImGui, and the frame loop that builds the
// customise window until the window closes or the panel is stopped.
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include <spdlog/spdlog.h>

#include "control_panel_window.hpp"
#include "customize_window.hpp"
#include "imgui_window_backend.hpp"
#include "panel_fonts.hpp"
#include "panel_dialogs.hpp"
#include "panel_state.hpp"
#include "panel_texts.hpp"
#include "platform/os/thread_name.hpp"
#include "platform/os/ui_languages.hpp"
#include "platform/window/glx_context.hpp"
#include "platform/window/native_window.hpp"

namespace vaxo::openxr {
namespace {

namespace win = platform::window;

// The Dear ImGui this panel is built and tested against (Debian's).
constexpr char kExpectedImguiVersion[] = "1.86";
const ImVec4 kClearColour{0.45f, 0.55f, 0.60f, 1.0f};
// A frame is at least this long: the swap does not wait for a vertical blank on every server.
constexpr std::chrono::milliseconds kFrameInterval{16};
// While the window is covered no frame is built, so this short sleep is what keeps the loop from
// spinning on the message queue.
constexpr std::chrono::milliseconds kOccludedSleep{10};

// Stands in for the registered window class: a device failure withdraws it for the process.
std::atomic<bool> windowClassRegistered{false};
// The flag is raised once per process, so a later ControlPanelWindow does not raise it again after
// a GL failure has lowered it.
std::once_flag registerOnce;

// State that lives only while the panel thread runs.
struct PanelSession {
    // Declared before gl so that on an early return members are destroyed in reverse and the GL
    // context goes before its window, the same order as the explicit resets at the end of
    // PanelThreadMain.
    std::unique_ptr<win::NativeWindow> window;
    std::unique_ptr<win::GlxWindowContext> gl;
    PanelLanguage language = PanelLanguage::English;
    ImFont* secondaryFont = nullptr;
    // Set after a swap and cleared once the window is visible again; while set, the loop handles
    // messages but draws nothing.
    bool occluded = false;
    bool fixedScaleStep = true;
    // Last frame's state of Shift and Ctrl together, kept to detect the moment at which both
    // become held.
    bool bothModifiersHeld = false;
};

// The close question: changed settings may be kept as this application's profile.
// The question is asked without the settings mutex, so that frames go on while it is open.
void AskToSave(const std::filesystem::path& profilePath, PanelLanguage language) {
    PanelState& state = panelState();
    {
        // The lock covers just this comparison. With no live settings, no change since the panel
        // opened, or no path to write to, there is nothing to ask.
        std::lock_guard lock(state.settingsMutex);
        if (!state.live || *state.live == state.valuesAtOpen || profilePath.empty()) return;
    }
    if (!panelDialogs().AskYesNo(0, Text(language, PanelText::MessageCaption),
                                 Text(language, PanelText::SaveQuestion))) {
        return;
    }
    // SaveProfile takes no lock itself, so it is held here. What gets written is the settings as
    // they are after the answer; if they vanished while the question was open, SaveProfile returns
    // without writing.
    std::lock_guard lock(state.settingsMutex);
    SaveProfile(profilePath);
}

}  // namespace

ControlPanelWindow::ControlPanelWindow() {
    std::call_once(registerOnce, [] { windowClassRegistered = true; });
}

ControlPanelWindow::~ControlPanelWindow() {
    if (thread_.joinable()) thread_.join();
    PanelState& state = panelState();
    std::lock_guard lock(state.settingsMutex);
    // Cleared only if it still points here, so destroying an older window does not drop the entry
    // of a newer one.
    if (state.currentWindow == this) state.currentWindow = nullptr;
}

void ControlPanelWindow::Start() {
    // Set before the thread exists: set afterwards, it could overwrite the false of a thread that
    // had already failed, or the loop could see false and end at once. Any earlier thread must
    // have been joined, since assigning to a joinable std::thread terminates the process.
    running_ = true;
    thread_ = std::thread([this] { PanelThreadMain(); });
}

void ControlPanelWindow::Stop() {
    // Also covers a panel that was never started or was already stopped. A thread that ended by
    // itself is still joinable, and its join returns at once. Must not be called on the panel
    // thread, which cannot join itself.
    if (!thread_.joinable()) return;
    running_ = false;
    thread_.join();
}

void ControlPanelWindow::PanelThreadMain() {
    platform::setCurrentThreadName("xr-panel");
    PanelSession session;
    session.language = LanguageFromPreferred(platform::preferredUiLanguages());
    const PanelLayout size = WindowSizeFor(session.language);
    try {
        // Thrown inside the try so that a withdrawn class takes the same exit as a failed window
        // creation: one log line, then running_ set to false.
        if (!windowClassRegistered) throw std::runtime_error("the panel window class is not registered");
        win::WindowCreateInfo info;
        info.title = kPanelTitle;
        info.className = kPanelClassName;
        info.positioned = false;
        info.width = size.width;
        info.height = size.height;
        info.openGl = true;
        session.window = win::NativeWindow::Create(info);
        session.window->SetTopmost(true);
    } catch (const std::exception& e) {
        spdlog::error("### ERR ### [ControlPanel] {}({}) {}", __func__, __LINE__, e.what());
        running_ = false;
        return;
    }
    try {
        session.gl = win::GlxWindowContext::Create(*session.window);
    } catch (const std::exception& e) {
        spdlog::error("### ERR ### [ControlPanel] {}({}) {}", __func__, __LINE__, e.what());
        // From now on each panel of this process stops at the check above instead of trying to
        // create a GL context again.
        windowClassRegistered = false;
        session.window.reset();
        running_ = false;
        return;
    }
    session.window->SetResizable(false);
    // Shown only once the GL context exists, so a device failure does not flash an empty window.
    session.window->Show();

    // Compared before any context is created. The macro below checks the headers against the
    // linked library, whereas this checks the library against the one version the panel expects.
    if (std::strcmp(ImGui::GetVersion(), kExpectedImguiVersion) != 0) {
        spdlog::error("### ERR ### [ControlPanel] {}({}) Dear ImGui {} found, {} expected", __func__, __LINE__,
                      ImGui::GetVersion(), kExpectedImguiVersion);
        running_ = false;
        return;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the panel keeps its state in the profile, not in the working folder
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.KeyRepeatDelay = 0.5f;
    io.KeyRepeatRate = 0.05f;
    ImGui::StyleColorsDark();
    {
        // The inner block makes the backend go out of scope before DestroyContext, while the Dear
        // ImGui context it works with still exists.
        ImguiWindowBackend backend(*session.window);
        ImGui_ImplOpenGL3_Init("#version 330 core");
        // Fonts must be added before the first ImGui_ImplOpenGL3_NewFrame, which uploads the atlas
        // as a texture. With no primary font the atlas stays empty and Dear ImGui falls back to
        // its built-in font.
        if (const PanelFonts fonts = AddPanelFonts(session.language); fonts.primary != nullptr) {
            io.FontDefault = fonts.primary;
            session.secondaryFont = fonts.secondary;
        }
        {
            PanelState& state = panelState();
            std::lock_guard lock(state.settingsMutex);
            // The reference AskToSave compares with at closing time; edits made before this point
            // do not count as changes.
            if (state.live) state.valuesAtOpen = *state.live;
        }

        win::WindowMessage message;
        bool quit = false;
        while (running_ && !quit) {
            auto frameStart = std::chrono::steady_clock::now();
            // A zero wait drains the queue without blocking. Closing passes through it in steps:
            // Close asks about saving and destroys the window, Destroy posts the quit, and Quit
            // ends both loops.
            while (session.window->NextMessage(message, std::chrono::milliseconds(0))) {
                if (message.type == win::MessageType::Quit) {
                    quit = true;
                    break;
                }
                if (backend.HandleMessage(message)) continue;
                if (message.type == win::MessageType::Destroy) {
                    session.window->PostQuit();
                } else if (message.type == win::MessageType::Close) {
                    AskToSave(profilePath_, session.language);
                    session.window->Destroy();
                }
            }
            if (quit) break;
            if (session.occluded) {
                if (session.window->Occluded()) {
                    std::this_thread::sleep_for(kOccludedSleep);
                    // Back to the top rather than on to a frame, so messages and Stop are still
                    // noticed while the window is covered.
                    continue;
                }
                session.occluded = false;
            }
            const bool shiftHeld = io.KeysDown[win::kKeyLeftShift] || io.KeysDown[win::kKeyRightShift];
            const bool ctrlHeld = io.KeysDown[win::kKeyLeftControl] || io.KeysDown[win::kKeyRightControl];
            // Holding both flips the scale step once, not on every frame they stay held.
            if (shiftHeld && ctrlHeld && !session.bothModifiersHeld) session.fixedScaleStep = !session.fixedScaleStep;
            // Example: both held for 30 frames flip the step on the first one only; one of them
            // must be released before the next flip.
            session.bothModifiersHeld = shiftHeld && ctrlHeld;

            // Renderer, then platform, then Dear ImGui itself: NewFrame uses the display size,
            // time and input that the backends have prepared.
            ImGui_ImplOpenGL3_NewFrame();
            backend.NewFrame();
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            // The customise window is pinned to the origin and given the full display size, so it
            // fills the native window.
            ImGui::SetNextWindowSize(io.DisplaySize);
            CustomizeContext context{session.language, session.secondaryFont, session.fixedScaleStep, shiftHeld,
                                     session.window->Handle()};
            const bool settingsPresent = BuildCustomizeWindow(context);
            ImGui::Render();
            backend.EndFrame();
            glViewport(0, 0, int(io.DisplaySize.x), int(io.DisplaySize.y));
            glClearColor(kClearColour.x, kClearColour.y, kClearColour.z, kClearColour.w);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            session.gl->SwapBuffers(1);
            session.occluded = session.window->Occluded();
            // False means the live settings are gone. The window is destroyed without the save
            // question, and the loop runs on until the quit message arrives.
            if (!settingsPresent) session.window->Destroy();
            // Measured from the start of the frame: after 5 ms of work it sleeps about 11 ms,
            // after 20 ms not at all.
            std::this_thread::sleep_until(frameStart + kFrameInterval);
        }
        // Needs the GL context to delete its objects, so it comes before gl is reset.
        ImGui_ImplOpenGL3_Shutdown();
    }
    ImGui::DestroyContext();
    session.gl.reset();
    session.window.reset();
    running_ = false;
}

}  // namespace vaxo::openxr
