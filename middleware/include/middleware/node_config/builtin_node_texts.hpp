#pragma once
// The built-in node manifests and node buffer settings, as the YAML texts both processes parse.
// The manifest order is the order in which a graph lists its nodes.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vaxo::zorq::middleware {

extern const std::array<std::string_view, 10> kBuiltinManifestTexts;

// Node name -> setting text, in ascending order of the node names.
const std::vector<std::pair<std::string, std::string>>& builtinSettingTexts();

}  // namespace vaxo::zorq::middleware
