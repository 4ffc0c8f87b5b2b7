/*
 * Turns a model's meta text into a key-to-value map and reads typed values from it. The text must
 * open with a line "meta"; the other lines count when they have the form key=value.
 */
#include "vision/model_meta.hpp"

#include <cerrno>
#include <cstdlib>

namespace qLumo {

std::vector<std::string> SplitString(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        // Empty pieces are kept: "a,,b" gives three, and an empty text gives one empty piece.
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string> SplitByComma(const std::string& text) {
    auto pieces = SplitString(text, ',');
    // Drops a single trailing empty piece, so "a,b," gives two and an empty text gives none.
    if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
    return pieces;
}

qLumoResult ParseModelMeta(const std::string& text, ModelMeta& meta) {
    if (text.size() < 4) return kUnsupportedModel;
    const auto lines = SplitString(text, '\n');
    if (lines.size() < 2 || lines.front() != "meta") return kUnsupportedModel;
    for (const std::string& line : lines) {
        auto kv = SplitString(line, '=');
        // Lines without exactly one '=' are skipped, the opening line among them. A repeated key
        // keeps its last value.
        if (kv.size() == 2) meta[kv[0]] = kv[1];
    }
    return kSuccess;
}

std::optional<int> LeadingInt(const std::string& text) {
    const char* begin = text.c_str();
    const char* digits = begin + ((*begin == '-' || *begin == '+') ? 1 : 0);
    // strtol would skip leading spaces and return 0 for plain text; this check refuses both.
    // Trailing text is allowed, so "12px" gives 12.
    if (*digits < '0' || *digits > '9') return std::nullopt;
    errno = 0;
    const long v = std::strtol(begin, nullptr, 10);
    // long can be wider than int, so the range is checked as well as errno.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<int> GetMetaInt(const ModelMeta& meta, const std::string& key, int fallback) {
    auto it = meta.find(key);
    // The fallback covers only a missing key; a value that is present but not a number gives
    // nullopt.
    return it == meta.end() ? std::optional<int>(fallback) : LeadingInt(it->second);
}

std::string GetMetaText(const ModelMeta& meta, const std::string& key, const std::string& fallback) {
    auto it = meta.find(key);
    return it == meta.end() ? fallback : it->second;
}

}  // namespace qLumo
