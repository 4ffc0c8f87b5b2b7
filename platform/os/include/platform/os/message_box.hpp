#pragma once
// A message box becomes a log line and a line on standard error.
#include <string>

namespace vaxo::platform {

void showMessageBox(const std::string& caption, const std::string& text);

}  // namespace vaxo::platform
