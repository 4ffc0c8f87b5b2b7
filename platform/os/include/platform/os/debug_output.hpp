#pragma once
// The debugger's text channel: small libraries that have no log of their own write their
// progress here. On Linux it is the process's error stream, written unbuffered.
#include <string_view>

namespace vaxo::platform {

void writeDebugOutput(std::string_view text);

}  // namespace vaxo::platform
