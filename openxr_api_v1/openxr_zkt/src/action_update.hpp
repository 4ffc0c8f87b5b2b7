#pragma once
// The update of one action in xrSyncActions: which bindings of the current interaction profile
// feed it, whether a set of higher priority holds its sources, and its new action-level and
// per-subaction states.
#include <map>
#include <optional>
#include <vector>

#include "openxr_zkt/action_tables.hpp"
#include "openxr_zkt/gamepad_input.hpp"
#include "openxr_zkt/keyboard_input.hpp"
#include "openxr_zkt/virtual_controller.hpp"

namespace vaxo::openxr {

// What one sync reads once for all actions.
struct SyncInputs {
    // The bindings of the current interaction profile; null when it has none.
    const std::map<XrAction, std::vector<XrPath>>* profileBindings = nullptr;
    // Per set named in the sync, its non-null active subaction paths.
    const std::map<XrActionSet, std::vector<XrPath>>* activeSubactions = nullptr;
    bool focused = false;
    bool inputEnabled = false;
    KeyboardSample keys;
    // The first connected game pad; bindings on "gamepad" read the keyboard without one.
    std::optional<platform::GamePadState> pad;
    const VirtualController* virtualController = nullptr;
    XrTime now = 0;
};

// False when the action's first binding is no valid path: the set's later actions are left
// as they are.
bool UpdateAction(ActionTables& tables, XrActionSet set, XrAction action, const SyncInputs& inputs);
// The states of an action of a set that this sync leaves inactive.
void DeactivateAction(ActionTables& tables, XrAction action);

}  // namespace vaxo::openxr
