#pragma once
// Modal questions and file choosers. They run the desktop's dialog program (zenity) when one is
// installed; without one, questions answer No, notices become log lines and choosers return
// nothing, so that no file is written on a guess.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vaxo::platform {

struct FileFilter {
    std::string name;     // "JSON(*.json)"
    std::string pattern;  // "*.json"
};

bool askYesNo(std::uintptr_t owner, const std::string& caption, const std::string& text);
void showNotice(std::uintptr_t owner, const std::string& caption, const std::string& text);
// An existing file chosen by the user.
std::optional<std::filesystem::path> chooseFileToOpen(std::uintptr_t owner, const FileFilter& filter);
// A file name chosen by the user; choosing an existing file asks before it is overwritten.
std::optional<std::filesystem::path> chooseFileToSave(std::uintptr_t owner, const FileFilter& filter);

}  // namespace vaxo::platform
