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

// One sync's reading of an input action; boolean and float use x, vector2f both.
struct ActionValue {
    float x = 0.0f, y = 0.0f;
    bool changedSinceLastSync = false;
    bool isActive = false;
    XrTime lastChangeTime = 0;
};

// The state the getters return, and the one of the sync before, which change detection needs.
struct ActionStateRecord {
    XrStructureType type = XR_TYPE_UNKNOWN;
    ActionValue current;
    ActionValue previous;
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
    // The records behind the handles. They live as long as the runtime object, so that the
    // handle of a destroyed set or action never names a newer one.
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

    // Sets and actions belong to the instance: a session's end only detaches the sets and
    // returns the states to their initial values, so that the next session can attach them.
    void ResetForSession();
    // Whether `action` is live and its set attached.
    bool IsAttached(XrAction action) const;
    // A subaction path that `action` does not declare: XR_ERROR_PATH_UNSUPPORTED when the path
    // is valid, else XR_ERROR_PATH_INVALID; XR_SUCCESS for the null path and declared ones.
    XrResult CheckSubactionPath(XrAction action, XrPath path) const;
};

}  // namespace vaxo::openxr
