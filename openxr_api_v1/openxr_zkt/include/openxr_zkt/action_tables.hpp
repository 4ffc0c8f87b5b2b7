#pragma once
// Paths, action sets, actions and their bindings; process-wide because there is one runtime
// object and one session per process.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "openxr_zkt/openxr_headers.hpp"

namespace vaxo::openxr {

inline constexpr const char* kPreferredProfile = "/interaction_profiles/microsoft/xbox_controller";

struct ActionSetRecord {
    std::string name;
    std::string localizedName;
};

struct ActionStateRecord {
    XrStructureType type = XR_TYPE_UNKNOWN;
    float x = 0.0f, y = 0.0f;  // boolean and float use x; vector2f both
    bool changedSinceLastSync = false;
    bool isActive = false;
    XrTime lastChangeTime = 0;
};

struct ActionRecord {
    XrActionType type = XR_ACTION_TYPE_BOOLEAN_INPUT;
    std::string name;
    std::string localizedName;
    XrActionSet actionSet = XR_NULL_HANDLE;
    std::set<XrPath> subactionPaths;
    std::map<std::string, bool> boundSources;
    std::int32_t gamepadButtons = -1;
};

struct ActionBinding {
    XrActionType type = XR_ACTION_TYPE_BOOLEAN_INPUT;
    XrPath path = XR_NULL_PATH;
    std::string text;
};

struct BindingOwner {
    std::uint32_t priority = 0;
    XrActionSet actionSet = XR_NULL_HANDLE;
};

struct ActionTables {
    // The records behind the handles; a destroyed set or action may still be named by the maps.
    std::map<XrActionSet, std::unique_ptr<ActionSetRecord>> actionSetRecords;
    std::map<XrAction, std::unique_ptr<ActionRecord>> actionRecords;
    std::set<XrActionSet> actionSets;
    std::set<XrAction> actions;
    std::set<XrActionSet> attachedActionSets;
    std::map<XrActionSet, std::string> actionSetName;
    std::map<XrActionSet, std::uint32_t> actionSetPriority;
    std::map<XrActionSet, std::vector<XrAction>> actionsOfSet;
    std::map<XrAction, XrActionSet> actionSetOfAction;
    std::map<XrAction, std::string> actionName;
    std::map<XrAction, std::vector<XrPath>> subactionPathsOfAction;
    std::map<XrAction, ActionBinding> actionBinding;
    std::map<XrPath, std::map<XrAction, std::vector<XrPath>>> suggestedBindings;
    std::map<XrPath, BindingOwner> bindingOwner;
    // Per action: the action-level state, then one per subaction path.
    std::map<XrAction, ActionStateRecord> actionStates;
    std::map<std::pair<XrAction, XrPath>, ActionStateRecord> subactionStates;
    XrPath currentInteractionProfile = XR_NULL_PATH;
    XrPath pendingInteractionProfile = XR_NULL_PATH;
    std::atomic<bool> interactionProfilePending{false};
    std::atomic<bool> interactionProfileChanged{false};
    bool preferredProfileSuggested = false;

    // Emptied by the session reset; the suggested bindings stay.
    void ResetForSession();
};

}  // namespace vaxo::openxr
