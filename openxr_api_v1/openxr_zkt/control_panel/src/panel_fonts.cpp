#include "panel_fonts.hpp"

#include <imgui_freetype.h>

#include <fstream>
#include <limits>

#include <spdlog/spdlog.h>

namespace vaxo::openxr {
namespace {

const ImWchar* GlyphRanges(ImFontAtlas& atlas, PanelLanguage language) {
    switch (language) {
        case PanelLanguage::Japanese: return atlas.GetGlyphRangesJapanese();
        case PanelLanguage::Chinese: return atlas.GetGlyphRangesChineseSimplifiedCommon();
        default: return atlas.GetGlyphRangesDefault();
    }
}

// The whole file in memory the atlas may own and free; null when it cannot be read.
void* ReadFontFile(const std::filesystem::path& path, int& size) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff length = in ? std::streamoff(in.tellg()) : -1;
    if (length <= 0 || length > std::numeric_limits<int>::max()) return nullptr;
    void* data = IM_ALLOC(std::size_t(length));
    in.seekg(0);
    if (!in.read(static_cast<char*>(data), length)) {
        IM_FREE(data);
        return nullptr;
    }
    size = int(length);
    return data;
}

}  // namespace

platform::FontFile PanelFontFile(PanelLanguage language) {
    const PanelFontChoice choice = FontFor(language);
    return platform::fontFileFor(choice.family, choice.fontLanguage);
}

PanelFonts AddPanelFonts(PanelLanguage language) {
    const PanelFontChoice choice = FontFor(language);
    const platform::FontFile file = PanelFontFile(language);
    if (file.empty()) {
        spdlog::warn("[ControlPanel] neither \"{}\" nor a font covering \"{}\" is installed: the built-in font is used",
                     choice.family, choice.fontLanguage);
        return {};
    }
    int size = 0;
    void* data = ReadFontFile(file.path, size);
    if (data == nullptr) {
        spdlog::warn("[ControlPanel] the font file {} cannot be read: the built-in font is used", file.path.string());
        return {};
    }
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // FreeType reads the CFF outlines of OpenType collections such as Noto Sans CJK.
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    const ImWchar* ranges = GlyphRanges(atlas, language);
    ImFontConfig config;
    config.FontNo = file.index;
    PanelFonts fonts;
    // One copy of the file serves both sizes; the atlas frees it with the primary font.
    fonts.primary = atlas.AddFontFromMemoryTTF(data, size, choice.primarySize, &config, ranges);
    config.FontDataOwnedByAtlas = false;
    fonts.secondary = atlas.AddFontFromMemoryTTF(data, size, choice.secondarySize, &config, ranges);
    spdlog::info("[ControlPanel] panel font {} (face {})", file.path.string(), file.index);
    return fonts;
}

}  // namespace vaxo::openxr
