#pragma once
// Per-user folders: %LOCALAPPDATA% is $XDG_DATA_HOME (default ~/.local/share); the runtime
// directory for sockets is $XDG_RUNTIME_DIR/orvane or /tmp/orvane-<uid>, mode 0700.
#include <filesystem>

namespace vaxo::platform {

std::filesystem::path localAppData();
// Created when missing, then checked to be a directory (not a link) of ours with mode 0700;
// empty when it is not, so that nothing is placed in a folder someone else controls.
std::filesystem::path userRuntimeDirectory();

}  // namespace vaxo::platform
