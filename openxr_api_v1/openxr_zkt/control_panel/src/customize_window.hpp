#pragma once
// The panel's one Dear ImGui window, built each frame while the settings mutex is held; the
// dialogs its buttons open run after the mutex is released.
#include <cstdint>

#include "panel_texts.hpp"

struct ImFont;

namespace vaxo::openxr {

struct CustomizeContext {
    PanelLanguage language = PanelLanguage::English;
    ImFont* secondaryFont = nullptr;  // the built-in font when null
    bool fixedScaleStep = true;
    bool shiftHeld = false;
    std::uintptr_t ownerWindow = 0;
};

// Builds the window inside the current ImGui frame. False when the live settings are gone:
// the panel window must then be destroyed.
bool BuildCustomizeWindow(const CustomizeContext& context);

}  // namespace vaxo::openxr
