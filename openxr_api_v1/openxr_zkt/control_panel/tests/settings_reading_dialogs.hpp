#pragma once
// A dialog stand-in that stays open until another thread has taken the settings mutex, and
// records whether that happened while it was open. A panel that holds the mutex around its
// dialogs makes it wait out its patience and report false instead of hanging the test.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "panel_dialogs.hpp"
#include "panel_state.hpp"
#include "virtual_display.hpp"

namespace vaxo::openxr::testing {

class SettingsReadingDialogs final : public PanelDialogs {
public:
    explicit SettingsReadingDialogs(bool answer) : answer_(answer) {}
    ~SettingsReadingDialogs() override { JoinReader(); }

    bool AskYesNo(std::uintptr_t, const std::string&, const std::string&) override {
        HoldOpenWhileReading();
        return answer_;
    }
    void Notice(std::uintptr_t, const std::string&, const std::string&) override { HoldOpenWhileReading(); }
    std::optional<std::filesystem::path> ChooseOpen(std::uintptr_t) override { return std::nullopt; }
    std::optional<std::filesystem::path> ChooseSave(std::uintptr_t) override { return std::nullopt; }

    // Waits for the reader of the last dialog; call once the dialog's caller has returned.
    void JoinReader() {
        if (reader_.joinable()) reader_.join();
    }

    std::atomic<int> opened{0};
    std::atomic<bool> settingsReadWhileOpen{false};

private:
    void HoldOpenWhileReading() {
        JoinReader();
        auto taken = std::make_shared<std::atomic<bool>>(false);
        reader_ = std::thread([taken] {
            std::lock_guard lock(panelState().settingsMutex);
            *taken = true;
        });
        settingsReadWhileOpen = WaitFor([&] { return taken->load(); }, std::chrono::seconds(2));
        ++opened;
    }

    bool answer_;
    std::thread reader_;
};

}  // namespace vaxo::openxr::testing
