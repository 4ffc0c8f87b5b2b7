#pragma once
// The interaction-profile input paths the OpenXR layer knows, in the order it searches them
// (222 entries, some paths listed more than once).
#include <string>
#include <vector>

namespace vaxo::zorq::builtin_tables {

const std::vector<std::string>& KnownInputPaths();

}  // namespace vaxo::zorq::builtin_tables
