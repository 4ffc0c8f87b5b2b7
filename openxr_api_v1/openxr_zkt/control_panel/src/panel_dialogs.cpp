/*
 * Forwards the panel's questions and file choosers to the platform's dialogs unless another
 * implementation is installed; both choosers pass the same JSON filter.
 */
#include "panel_dialogs.hpp"

#include <atomic>

#include "platform/window/dialogs.hpp"

namespace vaxo::openxr {
namespace {

const platform::FileFilter kJsonFilter{"JSON(*.json)", "*.json"};

class PlatformDialogs final : public PanelDialogs {
public:
    bool AskYesNo(std::uintptr_t owner, const std::string& caption, const std::string& text) override {
        return platform::askYesNo(owner, caption, text);
    }
    void Notice(std::uintptr_t owner, const std::string& caption, const std::string& text) override {
        platform::showNotice(owner, caption, text);
    }
    std::optional<std::filesystem::path> ChooseOpen(std::uintptr_t owner) override {
        return platform::chooseFileToOpen(owner, kJsonFilter);
    }
    std::optional<std::filesystem::path> ChooseSave(std::uintptr_t owner) override {
        return platform::chooseFileToSave(owner, kJsonFilter);
    }
};

// Not owned: an installed object must stay alive until it is replaced and no caller still uses it.
std::atomic<PanelDialogs*> installed{nullptr};

}  // namespace

PanelDialogs& panelDialogs() {
    static PlatformDialogs platformDialogs;
    // Loaded once, so the null test and the returned reference concern the same object even if
    // another thread installs a new one.
    PanelDialogs* dialogs = installed.load();
    return dialogs != nullptr ? *dialogs : platformDialogs;
}

void installPanelDialogs(PanelDialogs* dialogs) { installed = dialogs; }

}  // namespace vaxo::openxr
