/*
 * Looks up one value in an INI file, as text or as a number. Both readers share one scan, which
 * opens the file afresh on each call and stops at the first match, so a later duplicate is
 * ignored. A missing file, section or key all end alike, in the caller's default.
 */
#include "platform/os/ini_profile.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace vaxo::platform {
namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> FindValue(const std::filesystem::path& file, const std::string& section,
                                     const std::string& key) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == ';') continue;
        if (text.front() == '[') {
            const auto close = text.find(']');
            // A header without its closing bracket ends the current section too, so the keys below
            // it are skipped.
            inSection = close != std::string::npos && SameName(Trim(text.substr(1, close - 1)), section);
            continue;
        }
        const auto equals = text.find('=');
        // Splits at the first '=', so a value may hold more of them. "key=" counts as found and
        // yields an empty string, not the default.
        if (!inSection || equals == std::string::npos || !SameName(Trim(text.substr(0, equals)), key)) continue;
        std::string value = Trim(text.substr(equals + 1));
        // Takes off one matching pair of quotes. The length check leaves a lone quote, which is
        // both front and back, as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::string readProfileString(const std::filesystem::path& file, const std::string& section, const std::string& key,
                              const std::string& defaultValue) {
    return FindValue(file, section, key).value_or(defaultValue);
}

int readProfileInt(const std::filesystem::path& file, const std::string& section, const std::string& key,
                   int defaultValue) {
    const auto value = FindValue(file, section, key);
    if (!value) return defaultValue;
    // Text that is present but not a number gives 0, not the default: "12px" reads as 12, "abc" as
    // 0.
    const long number = std::strtol(value->c_str(), nullptr, 10);
    return int(std::clamp<long>(number, INT_MIN, INT_MAX));
}

}  // namespace vaxo::platform
