#pragma once
// The panel's languages and its texts in each of them.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vaxo::openxr {

enum class PanelLanguage : int { English = 0, Japanese = 1, French = 2, Chinese = 3 };

enum class PanelText : int {
    SettingsButton,
    BufferCountLabel,
    PositionLabel,
    AngleLabel,
    HeightLabel,
    ScaleLabel,
    WallmountCheckBox,
    LoadEntry,
    SaveEntry,
    ResetButton,
    DepthSmoothingCheckBox,
    MessageCaption,
    SaveQuestion,
    ResetQuestion,
    BufferCountNotice,
    PositionKeysTooltip,
    AngleKeysTooltip,
    ScaleKeysTooltip,
    BufferCountTooltip,
    Count,
};

const char* Text(PanelLanguage language, PanelText text);

// The first preferred UI language name decides: "ja..." Japanese, "fr..." French, "zh..."
// Chinese, anything else (or none) English.
PanelLanguage LanguageFromPreferred(const std::vector<std::string>& preferredNames);

struct PanelLayout {
    int width;
    int height;
};
PanelLayout WindowSizeFor(PanelLanguage language);

struct PanelFontChoice {
    const char* family;
    // The fontconfig language tag of the texts: an installed font covering it stands in for a
    // missing family.
    const char* fontLanguage;
    float primarySize;
    float secondarySize;
};
PanelFontChoice FontFor(PanelLanguage language);

}  // namespace vaxo::openxr
