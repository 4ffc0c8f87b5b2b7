/*
 * Lists the user's languages from the environment, in order of preference. The colon-separated
 * LANGUAGE comes first; if it yields no name, the first non-empty locale variable decides. The
 * list may be empty.
 */
#include "platform/os/ui_languages.hpp"

#include <cstdlib>
#include <sstream>

namespace vaxo::platform {
namespace {

// "ja_JP.UTF-8@mod" -> "ja-JP"; "C" and "POSIX" name no language.
std::string LanguageName(std::string locale) {
    // Without either character the search gives npos and the whole text is kept.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    for (char& c : locale) {
        if (c == '_') c = '-';
    }
    return locale;
}

}  // namespace

std::vector<std::string> preferredUiLanguages() {
    std::vector<std::string> names;
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr && list[0] != '\0') {
        std::istringstream entries(list);
        for (std::string entry; std::getline(entries, entry, ':');) {
            if (auto name = LanguageName(entry); !name.empty()) names.push_back(std::move(name));
        }
        if (!names.empty()) return names;
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] == '\0') continue;
        if (auto name = LanguageName(value); !name.empty()) names.push_back(std::move(name));
        // The first variable that is set ends the search even if it names no language: LC_ALL=C
        // with LANG=de_DE gives an empty list.
        break;
    }
    return names;
}

}  // namespace vaxo::platform
