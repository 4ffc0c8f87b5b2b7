#pragma once
// Per-user folders: %LOCALAPPDATA% is $XDG_DATA_HOME (default ~/.local/share); the runtime
// directory for sockets is $XDG_RUNTIME_DIR/orvane or /tmp/orvane-<uid>, mode 0700.
#include <filesystem>

namespace vaxo::platform {

std::filesystem::path localAppData();
std::filesystem::path userRuntimeDirectory();  // created on first use, checked to be ours and 0700

}  // namespace vaxo::platform
