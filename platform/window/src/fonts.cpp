#include "platform/window/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

namespace vaxo::platform {
namespace {

const FcChar8* Fc(const std::string& text) { return reinterpret_cast<const FcChar8*>(text.c_str()); }

// A configuration of our own, released again: the process-wide one would stay allocated.
struct ConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct LangSetDeleter {
    void operator()(FcLangSet* s) const { FcLangSetDestroy(s); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

FontFile FileOf(FcPattern* font) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) return {};
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return {reinterpret_cast<const char*>(path), index};
}

bool HasFamily(FcPattern* font, const std::string& family) {
    FcChar8* name = nullptr;
    for (int f = 0; FcPatternGetString(font, FC_FAMILY, f, &name) == FcResultMatch; ++f)
        if (family == reinterpret_cast<const char*>(name)) return true;
    return false;
}

// Empty when no installed family has this name: fontconfig's nearest match is not taken for it.
FontFile FileOfFamily(FcConfig* config, std::string_view family) {
    const std::string name(family);
    const Pattern pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, Fc(name));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, nullptr);
    const FontSet fonts(FcFontList(config, pattern.get(), objects));
    FcObjectSetDestroy(objects);
    for (int i = 0; fonts && i < fonts->nfont; ++i)
        if (HasFamily(fonts->fonts[i], name)) return FileOf(fonts->fonts[i]);
    return {};
}

// The installed font fontconfig prefers among those covering `language`; empty when none does.
FontFile FileCovering(FcConfig* config, std::string_view language) {
    if (language.empty()) return {};
    const std::string lang(language);
    // Sorting a sans-serif request that names the language puts the fonts the configuration
    // prefers for it first (Noto Sans CJK JP before SC for "ja"); coverage is checked on each.
    const Pattern pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, Fc("sans-serif"));
    const std::unique_ptr<FcLangSet, LangSetDeleter> wanted(FcLangSetCreate());
    FcLangSetAdd(wanted.get(), Fc(lang));
    FcPatternAddLangSet(pattern.get(), FC_LANG, wanted.get());
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const FontSet sorted(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
    for (int i = 0; sorted && i < sorted->nfont; ++i) {
        FcLangSet* covered = nullptr;
        if (FcPatternGetLangSet(sorted->fonts[i], FC_LANG, 0, &covered) != FcResultMatch ||
            FcLangSetHasLang(covered, Fc(lang)) != FcLangEqual)
            continue;
        if (FontFile file = FileOf(sorted->fonts[i]); !file.empty()) return file;
    }
    return {};
}

}  // namespace

FontFile fontFileFor(std::string_view family, std::string_view language) {
    // Loading the configuration scans the installed fonts: once for both questions.
    const Config config(FcInitLoadConfigAndFonts());
    if (!config) return {};
    if (FontFile own = FileOfFamily(config.get(), family); !own.empty()) return own;
    return FileCovering(config.get(), language);
}

}  // namespace vaxo::platform
