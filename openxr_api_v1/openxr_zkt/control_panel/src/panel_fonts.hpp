#pragma once
// The panel's fonts: the language's Windows family when it is installed, otherwise an installed
// font covering the language, rasterized by FreeType into the Dear ImGui atlas.
#include <imgui.h>

#include "panel_texts.hpp"
#include "platform/window/fonts.hpp"

namespace vaxo::openxr {

struct PanelFonts {
    ImFont* primary = nullptr;  // becomes the default font
    ImFont* secondary = nullptr;
};

// The file the panel of `language` draws its texts with; empty for the built-in font.
platform::FontFile PanelFontFile(PanelLanguage language);

// Adds both fonts to the current context's atlas. With no fitting font nothing is added (both
// null, the built-in font stays) and a line is logged.
PanelFonts AddPanelFonts(PanelLanguage language);

}  // namespace vaxo::openxr
