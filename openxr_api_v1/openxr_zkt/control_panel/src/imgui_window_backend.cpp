/*
 * Feeds window messages into ImGui's input state and keeps a quick key release back until a frame
 * has seen the key down. HandleMessage fills the key table and two bit sets between frames,
 * NewFrame takes over size, time and modifiers, and EndFrame applies the postponed releases. The
 * order is therefore messages, NewFrame, the ImGui frame, EndFrame. Input goes to whichever ImGui
 * context is current, so the same one must be current for each call.
 */
#include "imgui_window_backend.hpp"

#include <imgui.h>

#include <algorithm>
#include <iterator>

namespace vaxo::openxr {
namespace {

namespace win = platform::window;

void SetKey(ImGuiIO& io, std::uint32_t key, bool down) {
    // Codes beyond ImGui's key table are dropped, as writing them would run past the array.
    if (key >= std::size(io.KeysDown)) return;
    io.KeysDown[key] = down;
    // Both the side-specific and the generic modifier keys are held, as Windows reports them.
    if (key == win::kKeyLeftShift || key == win::kKeyRightShift) {
        // With both Shift keys down, letting go of the left one leaves the generic key held
        // through the right one.
        io.KeysDown[win::kKeyShift] = io.KeysDown[win::kKeyLeftShift] || io.KeysDown[win::kKeyRightShift];
    }
    if (key == win::kKeyLeftControl || key == win::kKeyRightControl) {
        io.KeysDown[win::kKeyControl] = io.KeysDown[win::kKeyLeftControl] || io.KeysDown[win::kKeyRightControl];
    }
}

}  // namespace

// The window is kept by reference and must outlive the backend. The first frame's time step counts
// from this construction.
ImguiWindowBackend::ImguiWindowBackend(win::NativeWindow& window)
    : window_(window), lastFrame_(std::chrono::steady_clock::now()) {
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = "orvane_window";
    // KeysDown is indexed by the window's key codes; KeyMap tells ImGui which slot to read for
    // each of its own keys.
    io.KeyMap[ImGuiKey_Tab] = win::kKeyTab;
    io.KeyMap[ImGuiKey_LeftArrow] = win::kKeyLeft;
    io.KeyMap[ImGuiKey_RightArrow] = win::kKeyRight;
    io.KeyMap[ImGuiKey_UpArrow] = win::kKeyUp;
    io.KeyMap[ImGuiKey_DownArrow] = win::kKeyDown;
    io.KeyMap[ImGuiKey_PageUp] = win::kKeyPrior;
    io.KeyMap[ImGuiKey_PageDown] = win::kKeyNext;
    io.KeyMap[ImGuiKey_Home] = win::kKeyHome;
    io.KeyMap[ImGuiKey_End] = win::kKeyEnd;
    io.KeyMap[ImGuiKey_Insert] = win::kKeyInsert;
    io.KeyMap[ImGuiKey_Delete] = win::kKeyDelete;
    io.KeyMap[ImGuiKey_Backspace] = win::kKeyBack;
    io.KeyMap[ImGuiKey_Space] = win::kKeySpace;
    io.KeyMap[ImGuiKey_Enter] = win::kKeyReturn;
    io.KeyMap[ImGuiKey_Escape] = win::kKeyEscape;
    io.KeyMap[ImGuiKey_KeyPadEnter] = win::kKeyReturn;
    // ImGui's text boxes use these letters with Ctrl for select all, copy, paste, cut, redo and
    // undo.
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_X] = 'X';
    io.KeyMap[ImGuiKey_Y] = 'Y';
    io.KeyMap[ImGuiKey_Z] = 'Z';
}

// Needs the ImGui context still current, so the backend must go before the context does.
ImguiWindowBackend::~ImguiWindowBackend() { ImGui::GetIO().BackendPlatformName = nullptr; }

bool ImguiWindowBackend::HandleMessage(const win::WindowMessage& message) {
    ImGuiIO& io = ImGui::GetIO();
    using win::MessageType;
    switch (message.type) {
        case MessageType::KeyDown:
        case MessageType::SysKeyDown:
            SetKey(io, message.key, true);
            if (message.key < pressedSinceFrame_.size()) {
                pressedSinceFrame_.set(message.key);
                // A new press cancels a postponed release: down, up, down between two frames
                // leaves the key held.
                releaseAfterFrame_.reset(message.key);
            }
            break;
        case MessageType::KeyUp:
        case MessageType::SysKeyUp:
            // Pressed since the last NewFrame, so no frame has shown this press yet: the release
            // waits for EndFrame. Otherwise the key goes up at once.
            if (message.key < pressedSinceFrame_.size() && pressedSinceFrame_.test(message.key)) {
                releaseAfterFrame_.set(message.key);
            } else {
                SetKey(io, message.key, false);
            }
            break;
        case MessageType::Char:
            io.AddInputCharacter(unsigned(message.character));
            break;
        case MessageType::MouseMove:
            io.MousePos = ImVec2(float(message.x), float(message.y));
            break;
        case MessageType::MouseButton:
            io.MousePos = ImVec2(float(message.x), float(message.y));
            if (message.button >= 0 && message.button < 3) io.MouseDown[message.button] = message.down;
            break;
        case MessageType::MouseWheel:
            // Added up, since several wheel messages can arrive before one frame; ImGui zeroes the
            // sum when the frame ends.
            io.MouseWheel += message.wheel;
            break;
        case MessageType::Focus:
            if (!message.down) {
                // Keys released while the window had no focus would otherwise stay held.
                for (bool& key : io.KeysDown) key = false;
                pressedSinceFrame_.reset();
                releaseAfterFrame_.reset();
            }
            break;
        default:
            break;
    }
    return false;
}

void ImguiWindowBackend::NewFrame() {
    ImGuiIO& io = ImGui::GetIO();
    std::int32_t width = 0, height = 0;
    window_.ClientSize(width, height);
    io.DisplaySize = ImVec2(float(width), float(height));
    const auto now = std::chrono::steady_clock::now();
    // ImGui asserts on a time step of zero, so two frames within one clock tick still count as 0.1
    // ms.
    io.DeltaTime = std::max(std::chrono::duration<float>(now - lastFrame_).count(), 1e-4f);
    lastFrame_ = now;
    io.KeyShift = io.KeysDown[win::kKeyShift];
    io.KeyCtrl = io.KeysDown[win::kKeyControl];
    io.KeyAlt = io.KeysDown[win::kKeyMenu];
    // The coming frame sees these keys down, so a release that arrives after it no longer has to
    // wait.
    pressedSinceFrame_.reset();
}

void ImguiWindowBackend::EndFrame() {
    ImGuiIO& io = ImGui::GetIO();
    for (std::size_t key = 0; key < releaseAfterFrame_.size(); ++key) {
        // Goes through SetKey so that releasing a side-specific Shift or Control also updates the
        // generic key.
        if (releaseAfterFrame_.test(key)) SetKey(io, std::uint32_t(key), false);
    }
    releaseAfterFrame_.reset();
}

}  // namespace vaxo::openxr
