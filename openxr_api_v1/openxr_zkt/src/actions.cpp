// Paths, action sets, actions, suggested bindings, attaching, the current interaction profile,
// bound sources and source names.
#include <algorithm>
#include <cstring>

#include "openxr_zkt/binding_paths.hpp"
#include "openxr_zkt/openxr_runtime.hpp"
#include "openxr_zkt/path_table.hpp"

namespace vaxo::openxr {
namespace {

// An empty name passes, so callers test for that first and can return its own error code.
// Upper-case letters are refused.
bool NameCharactersValid(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
}

// Reads at most `limit` characters, so an array filled without a terminator is not overrun. The
// view points into the caller's memory and must be copied before it is stored.
std::string_view Bounded(const char* text, std::size_t limit) { return {text, strnlen(text, limit)}; }

bool IsTopLevelPath(std::string_view text) {
    return std::find(std::begin(kTopLevelPaths), std::end(kTopLevelPaths), text) != std::end(kTopLevelPaths);
}

// The handle is the record's address, so the cast proves nothing about it. Look the handle up in
// `actions` before following the pointer.
ActionRecord* RecordOf(XrAction action) { return reinterpret_cast<ActionRecord*>(action); }

// Every type without a case of its own, vibration output included, gets the haptic type.
ActionStateRecord InitialState(XrActionType type) {
    ActionStateRecord state;
    switch (type) {
        case XR_ACTION_TYPE_BOOLEAN_INPUT: state.type = XR_TYPE_ACTION_STATE_BOOLEAN; break;
        case XR_ACTION_TYPE_FLOAT_INPUT: state.type = XR_TYPE_ACTION_STATE_FLOAT; break;
        case XR_ACTION_TYPE_VECTOR2F_INPUT: state.type = XR_TYPE_ACTION_STATE_VECTOR2F; break;
        case XR_ACTION_TYPE_POSE_INPUT: state.type = XR_TYPE_ACTION_STATE_POSE; break;
        default: state.type = XR_TYPE_HAPTIC_VIBRATION; break;
    }
    return state;
}

}  // namespace

XrResult OpenXrRuntime::xrStringToPath(XrInstance, const char* pathString, XrPath* path) {
    if (path == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (pathString == nullptr) return XR_ERROR_PATH_FORMAT_INVALID;
    // One character more than the maximum is let through, so an overlong string still looks too
    // long to the syntax check instead of being cut to a length that fits.
    const std::string_view text = Bounded(pathString, XR_MAX_PATH_LENGTH + 1);
    if (const XrResult r = CheckPathSyntax(text); r != XR_SUCCESS) return r;
    return StringToPath(text, *path);
}

XrResult OpenXrRuntime::xrPathToString(XrInstance, XrPath path, std::uint32_t capacity,
                                       std::uint32_t* countOutput, char* buffer) {
    if (const XrResult r = ValidatePath(path); r != XR_SUCCESS) return r;
    if (countOutput == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    const std::string text = PathText(path);
    *countOutput = static_cast<std::uint32_t>(text.size() + 1);
    if (capacity == 0) return XR_SUCCESS;
    // The terminator needs room too: a text of 10 characters needs a capacity of 11, and 10 is
    // refused.
    if (capacity <= text.size() || buffer == nullptr) return XR_ERROR_SIZE_INSUFFICIENT;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrCreateActionSet(XrInstance, const XrActionSetCreateInfo* info,
                                          XrActionSet* actionSet) {
    if (info == nullptr || actionSet == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    const std::string_view name = Bounded(info->actionSetName, XR_MAX_ACTION_SET_NAME_SIZE);
    const std::string_view localized = Bounded(info->localizedActionSetName, XR_MAX_LOCALIZED_ACTION_SET_NAME_SIZE);
    if (name.empty()) return XR_ERROR_NAME_INVALID;
    if (!NameCharactersValid(name)) return XR_ERROR_PATH_FORMAT_INVALID;
    if (localized.empty()) return XR_ERROR_LOCALIZED_NAME_INVALID;
    // The search for duplicates and the insertion share one lock; otherwise two threads could both
    // find a name free and both add it.
    std::lock_guard lock(spaceMutex);
    ActionTables& t = actionTables;
    // Only living sets are compared, so destroying a set frees its name and localized name for use
    // again.
    for (const XrActionSet existing : t.actionSets) {
        const auto* record = reinterpret_cast<const ActionSetRecord*>(existing);
        if (record->name == name) return XR_ERROR_NAME_DUPLICATED;
        if (record->localizedName == localized) return XR_ERROR_LOCALIZED_NAME_DUPLICATED;
    }
    auto record = std::make_unique<ActionSetRecord>(ActionSetRecord{std::string(name), std::string(localized)});
    // The handle is the address of the heap record. Moving the unique_ptr into the map does not
    // move the record, so the handle stays valid.
    const auto handle = reinterpret_cast<XrActionSet>(record.get());
    t.actionSetRecords[handle] = std::move(record);
    t.actionSets.insert(handle);
    t.actionSetName[handle] = std::string(name);
    t.actionSetPriority[handle] = info->priority;
    *actionSet = handle;
    return XR_SUCCESS;
}

// Only the handle and its attachment go. The record stays in actionSetRecords, so its memory is
// not given to a later set and an old handle cannot come to mean a new one.
XrResult OpenXrRuntime::xrDestroyActionSet(XrActionSet actionSet) {
    std::lock_guard lock(spaceMutex);
    ActionTables& t = actionTables;
    if (!t.actionSets.count(actionSet)) return XR_ERROR_HANDLE_INVALID;
    t.actionSets.erase(actionSet);
    t.attachedActionSets.erase(actionSet);
    // Its actions go with it, as OpenXR asks: their handles are refused from now on.
    for (const XrAction action : t.actionsOfSet[actionSet]) t.actions.erase(action);
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrCreateAction(XrActionSet actionSet, const XrActionCreateInfo* info, XrAction* action) {
    if (info == nullptr || action == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    std::lock_guard lock(spaceMutex);
    ActionTables& t = actionTables;
    if (!t.actionSets.count(actionSet)) return XR_ERROR_HANDLE_INVALID;
    // An attached set is closed to new actions until ResetForSession clears the attachments.
    if (t.attachedActionSets.count(actionSet)) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    const std::string_view name = Bounded(info->actionName, XR_MAX_ACTION_NAME_SIZE);
    const std::string_view localized = Bounded(info->localizedActionName, XR_MAX_LOCALIZED_ACTION_NAME_SIZE);
    if (name.empty()) return XR_ERROR_NAME_INVALID;
    if (!NameCharactersValid(name)) return XR_ERROR_PATH_FORMAT_INVALID;
    if (localized.empty()) return XR_ERROR_LOCALIZED_NAME_INVALID;
    for (const XrAction existing : t.actionsOfSet[actionSet]) {
        // Destroyed actions remain listed in actionsOfSet; skipping them lets their names be used
        // again.
        if (!t.actions.count(existing)) continue;
        if (RecordOf(existing)->name == name) return XR_ERROR_NAME_DUPLICATED;
        if (RecordOf(existing)->localizedName == localized) return XR_ERROR_LOCALIZED_NAME_DUPLICATED;
    }
    if (info->countSubactionPaths != 0 && info->subactionPaths == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    std::vector<XrPath> subactions(info->subactionPaths, info->subactionPaths + info->countSubactionPaths);
    for (const XrPath path : subactions) {
        // Only whole top-level paths are accepted here, not the inputs below them, since
        // UpdateAction later searches for this text within the binding texts.
        if (!IsTopLevelPath(PathText(path))) return XR_ERROR_PATH_UNSUPPORTED;
    }
    // Every check lies above this point, so a refused call adds no action. From here on the tables
    // must be filled together, because UpdateAction and the binding calls look the same handle up
    // in several of them.
    auto record = std::make_unique<ActionRecord>();
    record->type = info->actionType;
    record->name = std::string(name);
    record->localizedName = std::string(localized);
    record->actionSet = actionSet;
    record->subactionPaths.insert(subactions.begin(), subactions.end());
    const auto handle = reinterpret_cast<XrAction>(record.get());
    t.actionRecords[handle] = std::move(record);
    t.actions.insert(handle);
    t.actionStates[handle] = InitialState(info->actionType);
    // Each subaction path has its own state beside the action's, so that UpdateAction can detect
    // changes per path.
    for (const XrPath path : subactions) t.subactionStates[{handle, path}] = InitialState(info->actionType);
    t.actionBinding[handle].type = info->actionType;
    t.actionsOfSet[actionSet].push_back(handle);
    t.actionSetOfAction[handle] = actionSet;
    t.actionName[handle] = std::string(name);
    t.subactionPathsOfAction[handle] = subactions;
    *action = handle;
    return XR_SUCCESS;
}

// Erasing the handle is enough to have it refused. The record, the states and the entry in
// actionsOfSet stay, and the kept record prevents its address from returning as a new action's
// handle.
XrResult OpenXrRuntime::xrDestroyAction(XrAction action) {
    std::lock_guard lock(spaceMutex);
    if (actionTables.actions.erase(action) == 0) return XR_ERROR_HANDLE_INVALID;
    return XR_SUCCESS;
}

// Checks the suggested bindings for one profile and files them under that profile, replacing its
// earlier ones. It also records which action set owns each source, which FindBlocking consults
// during a sync.
XrResult OpenXrRuntime::xrSuggestInteractionProfileBindings(XrInstance,
                                                            const XrInteractionProfileSuggestedBinding* info) {
    if (info == nullptr || info->type != XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING || info->next != nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (const XrResult r = ValidatePath(info->interactionProfile); r != XR_SUCCESS) return r;
    if (info->countSuggestedBindings == 0 || info->suggestedBindings == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    ActionTables& t = actionTables;
    {
        std::lock_guard lock(spaceMutex);
        // Bindings are fixed once sets are attached, so suggestions must come before
        // xrAttachSessionActionSets.
        if (!t.attachedActionSets.empty()) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    }
    const std::string profile = PathText(info->interactionProfile);
    if (profile.empty() ||
        std::find(std::begin(kInteractionProfiles), std::end(kInteractionProfiles), profile) ==
            std::end(kInteractionProfiles)) {
        return XR_ERROR_PATH_UNSUPPORTED;
    }
    const bool isPreferred = profile == kPreferredProfile;
    std::lock_guard lock(spaceMutex);
    auto& profileBindings = t.suggestedBindings[info->interactionProfile];
    // A new call replaces the profile's earlier suggestions rather than adding to them.
    profileBindings.clear();
    for (std::uint32_t i = 0; i < info->countSuggestedBindings; ++i) {
        const XrActionSuggestedBinding& suggested = info->suggestedBindings[i];
        const std::string text = PathText(suggested.binding);
        if (text.empty()) return XR_ERROR_PATH_UNSUPPORTED;
        if (!BindingPathTable().count(text)) return XR_ERROR_PATH_UNSUPPORTED;
        if (!t.actions.count(suggested.action)) return XR_ERROR_HANDLE_INVALID;
        ActionRecord& action = *RecordOf(suggested.action);
        // Noted before the type test below. This map, not profileBindings, is what
        // xrEnumerateBoundSourcesForAction lists.
        action.boundSources[text] = true;
        // UpdateAction hands this mask to ReadGamepad together with the binding's text.
        if (text.find("gamepad") != std::string::npos) action.gamepadButtons = GamepadButtonMask(text);
        bool matched = ComponentMatchesType(action.type, text);
        if (!matched) {
            // A parent path fits if one of its components does: a boolean on
            // /user/hand/left/input/select matches through select/click, and a pose on grip
            // through grip/pose. The slash limits the search to real children, not names that
            // merely start alike.
            const std::string prefix = text + "/";
            for (const std::string& entry : BindingPathTable()) {
                if (entry.rfind(prefix, 0) == 0 && ComponentMatchesType(action.type, entry)) matched = true;
            }
        }
        // A binding of the wrong type is dropped without failing the call. Once the preferred
        // profile has been suggested, bindings for other profiles are still checked but no longer
        // stored.
        if (!matched || (t.preferredProfileSuggested && !isPreferred)) continue;
        t.actionBinding[suggested.action] = {action.type, suggested.binding, text};
        profileBindings[suggested.action].push_back(suggested.binding);
        const std::uint32_t priority = t.actionSetPriority[action.actionSet];
        const auto owner = t.bindingOwner.find(suggested.binding);
        // The highest priority owns the source, and on a tie the later suggestion does: sets of
        // priority 1, 3 and 2 bound in that order leave the one with 3 as owner.
        if (owner == t.bindingOwner.end() || owner->second.priority <= priority) {
            t.bindingOwner[suggested.binding] = {priority, action.actionSet};
        }
    }
    // Must run before the flag is set below, so that the preferred profile's own call still makes
    // it pending. Until then the latest suggestion wins; afterwards another profile cannot
    // displace the preferred one.
    if (!t.preferredProfileSuggested) t.pendingInteractionProfile = info->interactionProfile;
    if (isPreferred) t.preferredProfileSuggested = true;
    t.interactionProfilePending = true;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrAttachSessionActionSets(XrSession, const XrSessionActionSetsAttachInfo* info) {
    if (info == nullptr || info->type != XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO || info->countActionSets == 0 ||
        info->next != nullptr || info->actionSets == nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    std::lock_guard lock(spaceMutex);
    ActionTables& t = actionTables;
    // Sets are attached in a single call: a second one is refused even for other sets, until
    // ResetForSession empties the list.
    if (!t.attachedActionSets.empty()) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    // All handles are checked before the first is inserted, so one bad handle attaches nothing.
    for (std::uint32_t i = 0; i < info->countActionSets; ++i) {
        if (!t.actionSets.count(info->actionSets[i])) return XR_ERROR_HANDLE_INVALID;
    }
    t.attachedActionSets.insert(info->actionSets, info->actionSets + info->countActionSets);
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrGetCurrentInteractionProfile(XrSession, XrPath topLevelUserPath,
                                                       XrInteractionProfileState* state) {
    {
        std::lock_guard lock(spaceMutex);
        if (actionTables.attachedActionSets.empty()) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    }
    if (const XrResult r = ValidatePath(topLevelUserPath); r != XR_SUCCESS) return r;
    if (state == nullptr || state->type != XR_TYPE_INTERACTION_PROFILE_STATE || state->next != nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (!IsTopLevelPath(PathText(topLevelUserPath))) return XR_ERROR_PATH_UNSUPPORTED;
    std::lock_guard lock(spaceMutex);
    // One profile serves every top-level path; the path given is checked but does not affect the
    // answer.
    state->interactionProfile = actionTables.currentInteractionProfile;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrEnumerateBoundSourcesForAction(XrSession, const XrBoundSourcesForActionEnumerateInfo* info,
                                                         std::uint32_t capacity, std::uint32_t* countOutput,
                                                         XrPath* sources) {
    if (info == nullptr || info->type != XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    std::vector<std::string> texts;
    {
        std::lock_guard lock(spaceMutex);
        ActionTables& t = actionTables;
        if (!t.actions.count(info->action)) return XR_ERROR_HANDLE_INVALID;
        const ActionRecord& action = *RecordOf(info->action);
        if (!t.attachedActionSets.count(action.actionSet)) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
        // The texts are copied under the lock, so the path table can be used below after it is
        // released.
        for (const auto& [text, entry] : action.boundSources) texts.push_back(text);
    }
    const auto count = static_cast<std::uint32_t>(texts.size());
    if (capacity != 0 && capacity < count) return XR_ERROR_SIZE_INSUFFICIENT;
    if (countOutput == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    *countOutput = count;
    if (capacity != 0 && sources != nullptr) {
        // The stored texts are turned back into paths only when the caller passes room for them;
        // with capacity 0 just the count is returned.
        for (std::uint32_t i = 0; i < count; ++i) sources[i] = FindOrAddPath(texts[i]);
    }
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrGetInputSourceLocalizedName(XrSession, const XrInputSourceLocalizedNameGetInfo* info,
                                                      std::uint32_t capacity, std::uint32_t* countOutput,
                                                      char* buffer) {
    if (info == nullptr || info->type != XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    {
        std::lock_guard lock(spaceMutex);
        if (actionTables.attachedActionSets.empty()) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    }
    if (info->whichComponents == 0) return XR_ERROR_VALIDATION_FAILURE;
    if (const XrResult r = ValidatePath(info->sourcePath); r != XR_SUCCESS) return r;
    const std::string source = PathText(info->sourcePath);
    // Both an empty text and this marker are treated as a path without usable text.
    if (source.empty() || source == "<unknown>") return XR_ERROR_PATH_INVALID;
    std::string name;
    {
        std::lock_guard lock(spaceMutex);
        ActionTables& t = actionTables;
        // Only bindings of the current profile count. operator[] adds an empty list for a profile
        // that has none, hence the lock even for this lookup.
        const auto& bindings = t.suggestedBindings[t.currentInteractionProfile];
        for (const XrActionSet set : t.attachedActionSets) {
            for (const XrAction action : t.actionsOfSet[set]) {
                const auto it = bindings.find(action);
                // The first action with a matching binding gives the name; once it is set, the
                // remaining actions are passed over.
                if (it == bindings.end() || !name.empty()) continue;
                for (const XrPath path : it->second) {
                    if (PathText(path) == source) name = t.actionName[action];
                }
            }
        }
    }
    if (countOutput != nullptr) *countOutput = static_cast<std::uint32_t>(name.size() + 1);
    if (capacity == 0) return XR_SUCCESS;
    // Without a match the name is empty, the size is 1 and the buffer receives only the
    // terminator.
    if (capacity < name.size() + 1 || buffer == nullptr) return XR_ERROR_SIZE_INSUFFICIENT;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
