#include "platform/window/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <string>

namespace vaxo::platform {

std::filesystem::path fontFileOfFamily(std::string_view family) {
    // A configuration of our own, released again: the process-wide one would stay allocated.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return {};
    const std::string name(family);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    std::filesystem::path found;
    for (int i = 0; fonts != nullptr && i < fonts->nfont && found.empty(); ++i) {
        FcChar8* file = nullptr;
        for (int f = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, f, &file) == FcResultMatch; ++f) {
            if (name == reinterpret_cast<const char*>(file)) {
                FcChar8* path = nullptr;
                if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) == FcResultMatch) {
                    found = reinterpret_cast<const char*>(path);
                }
                break;
            }
        }
    }
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

}  // namespace vaxo::platform
