// The runtime's side of its display window: made and started by a session's first swapchain,
// closed with the session.
#include "openxr_zkt/helper_exports.hpp"
#include "openxr_zkt/openxr_runtime.hpp"
#include "session/vaxo_zorq_api.hpp"

namespace vaxo::openxr {

// A later swapchain finds displayWindow set and only runs StartForSwapchain again, with the
// current Direct3D 11 device; the rectangle, owner window and hooks stay as the first call took
// them.
void OpenXrRuntime::StartDisplayWindowForSwapchain() {
    if (!displayWindow) {
        DisplayWindowConfig config;
        config.displayRect = {displayDevice.rectA[0], displayDevice.rectA[1], displayDevice.rectA[2],
                              displayDevice.rectA[3]};
        config.ownerWindow = reinterpret_cast<std::uintptr_t>(AppWindowHandle());
        DisplayWindowHooks hooks;
        // The hooks capture `this`, so the window must not outlive the runtime object. They read
        // controlPanel when called, so a panel set or cleared after this point is still seen.
        hooks.hasControlPanel = [this] { return controlPanel != nullptr; };
        hooks.showControlPanel = [this] {
            if (controlPanel) controlPanel->Show();
        };
        hooks.isControlPanelVisible = [this] { return controlPanel && controlPanel->IsVisible(); };
        hooks.enableStereo = [this](bool enable) { zorq::viewcore::vaxo_zorqEnableStereo(nativeSession, enable); };
        displayWindow = std::make_unique<DisplayWindow>(config, std::move(hooks));
    }
    displayWindow->StartForSwapchain(graphics.d3d11Device.get());
}

void OpenXrRuntime::CloseDisplayWindow() {
    if (!displayWindow) return;
    displayWindow->CloseDisplayWindow();
    // Dropping the object makes a repeated close a no-op and lets the next swapchain build a new
    // window.
    displayWindow.reset();
}

}  // namespace vaxo::openxr
