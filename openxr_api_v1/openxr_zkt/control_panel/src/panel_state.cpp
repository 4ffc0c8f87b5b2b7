#include "panel_state.hpp"

namespace vaxo::openxr {

PanelState& panelState() {
    // Never destroyed: a panel thread may still look at it while the process exits.
    static auto* state = new PanelState;
    return *state;
}

}  // namespace vaxo::openxr
