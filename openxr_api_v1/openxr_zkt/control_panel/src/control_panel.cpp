/*
 * Ties the shared live settings and the panel window object to the lifetime of one ControlPanel.
 * Construction fills in defaults when no settings exist, then loads the profile over them.
 * Destruction drops the settings first, so that the panel thread can notice and end, and only then
 * the window.
 */
#include "openxr_zkt/control_panel.hpp"

#include <spdlog/spdlog.h>

#include <string>

#include "control_panel_window.hpp"
#include "panel_state.hpp"

namespace vaxo::openxr {

ControlPanel::ControlPanel(std::string_view executableFileName) {
    PanelState& state = panelState();
    // Must come before LoadProfile, which does nothing while no live settings exist.
    if (!state.live) state.live = std::make_unique<ControlPanelSettings>();
    window_ = std::make_unique<ControlPanelWindow>();
    window_->SetProfilePath(ProfilePathFor(executableFileName));
    state.currentWindow = window_.get();
    const std::filesystem::path& path = window_->ProfilePath();
    if (LoadProfile(path) == kProfileNotJson) {
        // The application runs with the defaults; the next save writes a fresh profile.
        const std::filesystem::path aside = SetProfileAside(path);
        spdlog::error("### ERR ### [ControlPanel] {}({}) The profile {} is not JSON; it was kept as {}", __func__,
                      __LINE__, path.string(), aside.empty() ? std::string("(could not be renamed)") : aside.string());
    }
}

ControlPanel::~ControlPanel() {
    {
        // The lock ends with this block: the panel thread takes the same mutex to build a frame,
        // so joining it with the mutex held would deadlock.
        PanelState& state = panelState();
        std::lock_guard lock(state.settingsMutex);
        state.live.reset();
    }
    // The window object's destructor waits for its thread, which closes once it finds no settings.
    window_.reset();
}

void ControlPanel::GetSettings(ControlPanelSettings& out) const {
    PanelState& state = panelState();
    std::lock_guard lock(state.settingsMutex);
    // Without live settings, `out` keeps the caller's values.
    if (state.live) out = *state.live;
}

void ControlPanel::Show() {
    window_->Stop();
    window_->Start();
}

bool ControlPanel::IsVisible() const { return window_ && window_->Running(); }

const std::filesystem::path& ControlPanel::ProfilePath() const { return window_->ProfilePath(); }

}  // namespace vaxo::openxr
