/*
 * Resets action states between sessions and tells whether an action or subaction path may be used;
 * the checks only read the tables.
 */
#include "openxr_zkt/action_tables.hpp"

#include <algorithm>

#include "openxr_zkt/path_table.hpp"

namespace vaxo::openxr {

void ActionTables::ResetForSession() {
    attachedActionSets.clear();
    // Only the values are cleared: the entries and their types stay, because the actions outlive
    // the session.
    for (auto& [action, state] : actionStates) state.current = state.previous = {};
    for (auto& [key, state] : subactionStates) state.current = state.previous = {};
}

bool ActionTables::IsAttached(XrAction action) const {
    const auto set = actionSetOfAction.find(action);
    return actions.count(action) && set != actionSetOfAction.end() && attachedActionSets.count(set->second);
}

XrResult ActionTables::CheckSubactionPath(XrAction action, XrPath path) const {
    if (path == XR_NULL_PATH) return XR_SUCCESS;
    const auto declared = subactionPathsOfAction.find(action);
    if (declared != subactionPathsOfAction.end() &&
        std::find(declared->second.begin(), declared->second.end(), path) != declared->second.end()) {
        return XR_SUCCESS;
    }
    // An undeclared path is still told apart: valid text gives unsupported, anything else invalid.
    return ValidatePath(path) == XR_SUCCESS ? XR_ERROR_PATH_UNSUPPORTED : XR_ERROR_PATH_INVALID;
}

}  // namespace vaxo::openxr
