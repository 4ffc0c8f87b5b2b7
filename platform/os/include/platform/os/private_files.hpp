#pragma once
// Folders and files that hold one user's data (logs, traces) are that user's alone: 0700 and
// 0600 whatever the umask, as the channels and shared memory already are.
#include <cstdio>
#include <filesystem>

namespace vaxo::platform {

// Creates the missing folders of `folder` with mode 0700; folders already there stay as they
// are. True when `folder` is a folder afterwards.
bool createPrivateFolders(const std::filesystem::path& folder);

// Restricts an open file to its owner (0600).
bool makeFilePrivate(std::FILE* file);

}  // namespace vaxo::platform
