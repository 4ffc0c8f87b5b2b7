// xrSyncActions: the active action sets are checked, the interaction profile suggested last
// becomes current, and every action of the attached sets gets its states for this sync.
#include <algorithm>
#include <span>

#include "action_update.hpp"
#include "openxr_zkt/openxr_runtime.hpp"
#include "openxr_zkt/path_table.hpp"

namespace vaxo::openxr {
namespace {

// One sync gathers keyboard, game pad and clock once, before spaceMutex is taken, so that its
// actions are computed from the same input. Under the lock it checks the caller's list, takes over
// a pending interaction profile, and then walks the attached sets, updating or deactivating their
// actions. The state getters later read the stored results under the same mutex.
bool AnyActionHasSubactionPaths(const ActionTables& t, XrActionSet set) {
    const auto actions = t.actionsOfSet.find(set);
    if (actions == t.actionsOfSet.end()) return false;
    for (const XrAction action : actions->second) {
        const auto paths = t.subactionPathsOfAction.find(action);
        if (t.actions.count(action) && paths != t.subactionPathsOfAction.end() && !paths->second.empty()) return true;
    }
    return false;
}

}  // namespace

XrResult OpenXrRuntime::xrSyncActions(XrSession, const XrActionsSyncInfo* syncInfo) {
    if (syncInfo == nullptr || syncInfo->type != XR_TYPE_ACTIONS_SYNC_INFO) return XR_ERROR_VALIDATION_FAILURE;
    if (syncInfo->countActiveActionSets != 0 && syncInfo->activeActionSets == nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    const std::span<const XrActiveActionSet> active(syncInfo->activeActionSets, syncInfo->countActiveActionSets);
    std::int32_t state = kStateUnknown;
    {
        // The state is copied and stateMutex released before spaceMutex is taken, so this call
        // does not hold the two together.
        std::lock_guard lock(stateMutex);
        state = sessionState;
    }
    SyncInputs inputs;
    inputs.keys = SampleKeyboard();
    if (const auto pad = FirstConnectedPad()) inputs.pad = pad->state;
    inputs.now = RuntimeClockNow();
    inputs.virtualController = &virtualController;

    std::lock_guard lock(spaceMutex);
    ActionTables& t = actionTables;
    // The whole list is checked before the pending profile is consumed, so an unknown or
    // unattached set leaves the profile and the action states unchanged.
    for (const XrActiveActionSet& entry : active) {
        if (!t.actionSets.count(entry.actionSet)) return XR_ERROR_HANDLE_INVALID;
        if (!t.attachedActionSets.count(entry.actionSet)) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
        if (entry.subactionPath == XR_NULL_PATH) continue;
        if (const XrResult r = ValidatePath(entry.subactionPath); r != XR_SUCCESS) return r;
    }
    // The exchange clears the flag as it reads it, so one pending suggestion is taken over by one
    // sync.
    if (t.interactionProfilePending.exchange(false)) {
        t.currentInteractionProfile = t.pendingInteractionProfile;
        t.interactionProfileChanged = true;
    }

    std::map<XrActionSet, std::vector<XrPath>> activeSubactions;
    // A set listed twice, once per hand, becomes one entry with two paths; a set listed only with
    // the null path gets an empty list, meaning no restriction.
    for (const XrActiveActionSet& entry : active) {
        auto& paths = activeSubactions[entry.actionSet];
        if (entry.subactionPath != XR_NULL_PATH) paths.push_back(entry.subactionPath);
    }
    inputs.activeSubactions = &activeSubactions;
    inputs.focused = state == kStateFocused;
    inputs.inputEnabled = !inputs.keys.inputOff;
    if (const auto profile = t.suggestedBindings.find(t.currentInteractionProfile);
        profile != t.suggestedBindings.end()) {
        inputs.profileBindings = &profile->second;
    }

    for (const XrActionSet set : t.attachedActionSets) {
        const auto own = activeSubactions.find(set);
        // Restricting a set to a subaction path is refused when none of its live actions was
        // declared with one.
        if (own != activeSubactions.end() && !own->second.empty() && !AnyActionHasSubactionPaths(t, set)) {
            return XR_ERROR_PATH_UNSUPPORTED;
        }
        const std::string& name = t.actionSetName[set];
        const bool isActive = std::any_of(active.begin(), active.end(), [&](const XrActiveActionSet& entry) {
            return t.actionSetName[entry.actionSet] == name;
        });
        for (const XrAction action : t.actionsOfSet[set]) {
            if (!t.actions.count(action)) continue;
            // Actions of attached sets left out of this call are visited too, so that they don't
            // stay active from an earlier sync.
            if (!isActive) {
                DeactivateAction(t, action);
            } else if (!UpdateAction(t, set, action, inputs)) {
                // This ends the loop for the current set only; the next attached set is still
                // processed.
                break;
            }
        }
    }
    // XR_SESSION_NOT_FOCUSED is a success code, and the states have been processed by then in both
    // cases.
    return inputs.focused ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
}

}  // namespace vaxo::openxr
