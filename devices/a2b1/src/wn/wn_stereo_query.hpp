#pragma once
// The stereo switch that the MORV-B1 node and its settings accept.
#include <string_view>

namespace com::vaxo::zkt::small_dev {

inline constexpr std::string_view kEnableStereo = "enable-stereo";

}  // namespace com::vaxo::zkt::small_dev
