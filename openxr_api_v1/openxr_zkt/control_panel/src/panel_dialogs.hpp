#pragma once
// The panel's modal questions and file choosers. The platform's are used unless a test
// installs its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vaxo::openxr {

class PanelDialogs {
public:
    virtual ~PanelDialogs() = default;
    virtual bool AskYesNo(std::uintptr_t owner, const std::string& caption, const std::string& text) = 0;
    virtual void Notice(std::uintptr_t owner, const std::string& caption, const std::string& text) = 0;
    virtual std::optional<std::filesystem::path> ChooseOpen(std::uintptr_t owner) = 0;
    virtual std::optional<std::filesystem::path> ChooseSave(std::uintptr_t owner) = 0;
};

PanelDialogs& panelDialogs();
// Null restores the platform's dialogs.
void installPanelDialogs(PanelDialogs* dialogs);

}  // namespace vaxo::openxr
