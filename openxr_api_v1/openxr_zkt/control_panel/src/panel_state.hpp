#pragma once
// The process-wide state of the control panel: the live settings (absent without a panel),
// the mutex that guards them, the values taken when the panel window opened and the most
// recently constructed panel window.
#include <memory>
#include <mutex>

#include "openxr_zkt/control_panel.hpp"

namespace vaxo::openxr {

struct PanelState {
    std::mutex settingsMutex;
    std::unique_ptr<ControlPanelSettings> live;
    ControlPanelSettings valuesAtOpen;
    ControlPanelWindow* currentWindow = nullptr;
};

PanelState& panelState();

}  // namespace vaxo::openxr
