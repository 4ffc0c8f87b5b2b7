#pragma once
// The meta text of a model container: the line "meta", then "key=value" lines.
#include "vision/qlumo_types.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qLumo {

using ModelMeta = std::unordered_map<std::string, std::string>;

// Splits at every separator and keeps empty pieces ("a\n" gives "a" and "").
std::vector<std::string> SplitString(const std::string& text, char separator);
// The pieces between commas; a trailing comma adds no empty piece.
std::vector<std::string> SplitByComma(const std::string& text);

// 7 unless the text starts with the line "meta"; every "key=value" line is stored, later lines
// replacing earlier ones.
qLumoResult ParseModelMeta(const std::string& text, ModelMeta& meta);

// The decimal integer at the start of a text (optional sign); none without a leading digit.
std::optional<int> LeadingInt(const std::string& text);
// The default when the key is absent; none when its value has no leading integer.
std::optional<int> GetMetaInt(const ModelMeta& meta, const std::string& key, int fallback);
std::string GetMetaText(const ModelMeta& meta, const std::string& key, const std::string& fallback);

}  // namespace qLumo
