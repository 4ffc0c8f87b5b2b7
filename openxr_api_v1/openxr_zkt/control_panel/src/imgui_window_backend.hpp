#pragma once
// Dear ImGui's platform side for our windows: window messages become ImGui input, keys are
// kept by their Win32 virtual-key numbers (so the panel asks for 'D' or VK_SHIFT as it would
// on Windows), and each frame gets the client size and the time since the last frame.
#include <bitset>
#include <chrono>

#include "platform/window/native_window.hpp"

namespace vaxo::openxr {

class ImguiWindowBackend {
public:
    // Needs a current ImGui context; maps the navigation keys.
    explicit ImguiWindowBackend(platform::window::NativeWindow& window);
    ~ImguiWindowBackend();

    // Feeds one message to ImGui; true when ImGui consumed it (none is swallowed today).
    bool HandleMessage(const platform::window::WindowMessage& message);
    void NewFrame();
    // After the frame: releases of keys that were pressed and let go between two frames, so
    // that a quick tap is still seen down for one frame.
    void EndFrame();

private:
    platform::window::NativeWindow& window_;
    std::chrono::steady_clock::time_point lastFrame_;
    std::bitset<512> pressedSinceFrame_;
    std::bitset<512> releaseAfterFrame_;
};

}  // namespace vaxo::openxr
