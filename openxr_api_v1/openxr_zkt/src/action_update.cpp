/*
 * Works out the new state of one action for each sync. UpdateAction collects the action's
 * bindings, asks FindBlocking whether a set of higher priority holds them, reads the values
 * through Source or ReadSubaction, and lets SettleChange compare them with the last sync. Each run
 * first moves the current state to previous, so running it twice for one action in a sync would
 * lose the change. DeactivateAction makes the same move but leaves an empty current state. Both
 * write to the shared ActionTables without taking a lock themselves.
 */
#include "action_update.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "openxr_zkt/path_table.hpp"

namespace vaxo::openxr {
namespace {

// Gives the functions here that return or bind a reference an empty list that outlives them.
const std::vector<XrPath> kNoPaths;

bool Holds(const std::vector<XrPath>& list, XrPath path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

// A set without an entry yields the empty list, which UpdateAction reads as no restriction to
// particular paths.
const std::vector<XrPath>& ActiveSubactionsOf(const SyncInputs& inputs, XrActionSet set) {
    const auto found = inputs.activeSubactions->find(set);
    return found == inputs.activeSubactions->end() ? kNoPaths : found->second;
}

// Booleans count 1 when pressed, floats by their size, vectors by their squared length.
float Magnitude(XrActionType type, const ActionValue& v) {
    return type == XR_ACTION_TYPE_VECTOR2F_INPUT ? v.x * v.x + v.y * v.y : std::fabs(v.x);
}

// Only x and y are copied, so the activity and change time of `best` survive. The comparison is
// strict: after 0.5, a candidate of -0.8 wins with its sign kept, while a later 0.8 only ties and
// is dropped.
void KeepLarger(XrActionType type, const ActionValue& candidate, ActionValue& best) {
    if (Magnitude(type, candidate) > Magnitude(type, best)) {
        best.x = candidate.x;
        best.y = candidate.y;
    }
}

ActionValue ValueOf(const XrVector2f& v) {
    ActionValue value;
    value.x = v.x;
    value.y = v.y;
    return value;
}

ActionValue FromKeyboard(XrActionType type, const std::string& text, const KeyboardSample& keys) {
    return ValueOf(ReadKeyboard(type, text, keys));
}

// Where one action's bindings are read this sync.
struct Source {
    XrActionType type;
    std::int32_t gamepadButtons;
    const SyncInputs& inputs;
    // The first binding names the game pad and one is connected.
    bool pad;

    // The device is chosen once per action, not per binding: when the first binding names the game
    // pad, the others are read from it too. `pad` must imply that inputs.pad holds a value, since
    // it is dereferenced here.
    ActionValue Read(const std::string& text) const {
        return pad ? ValueOf(ReadGamepad(type, *inputs.pad, gamepadButtons, text)) : FromKeyboard(type, text, inputs.keys);
    }
};

// An active state changed when it was active before with another value; the change time is
// then the sync's.
void SettleChange(XrActionType type, const ActionValue& previous, ActionValue& next, XrTime now) {
    const bool differs = type == XR_ACTION_TYPE_VECTOR2F_INPUT ? previous.x != next.x || previous.y != next.y
                                                               : previous.x != next.x;
    // An action that has just become active reports no change, whatever its value. The caller must
    // fill next.lastChangeTime with the older time beforehand, as it is overwritten only on a
    // change.
    next.changedSinceLastSync = previous.isActive && differs;
    if (next.changedSinceLastSync) next.lastChangeTime = now;
}

std::uint32_t PriorityOf(const ActionTables& t, XrActionSet set) {
    const auto found = t.actionSetPriority.find(set);
    return found == t.actionSetPriority.end() ? 0 : found->second;
}

BindingOwner OwnerOf(const ActionTables& t, XrPath binding) {
    const auto found = t.bindingOwner.find(binding);
    return found == t.bindingOwner.end() ? BindingOwner{} : found->second;
}

// Which of the action's states a set of higher priority, bound to the same sources, holds.
struct Blocking {
    bool level = false;
    std::vector<XrPath> freeSubactions;  // own active subaction paths the holder does not use
    bool applies = false;

    bool Blocks(XrPath subaction) const { return applies && !Holds(freeSubactions, subaction); }
};

// Judges the whole action by one binding, the last whose owner does not outrank this set. The
// first binding stays chosen only if no such binding exists or it is that one itself. With own
// priority 2 and owners 5 and 1, the second is chosen and nothing blocks; with owners 5 and 3, the
// first stays and its holder blocks.
Blocking FindBlocking(const ActionTables& t, XrActionSet set, const std::vector<XrPath>& bindings,
                      const SyncInputs& inputs) {
    Blocking blocking;
    const std::uint32_t own = PriorityOf(t, set);
    if (own == 0 || bindings.empty()) return blocking;
    XrPath chosen = bindings.front();
    for (const XrPath binding : bindings) {
        if (OwnerOf(t, binding).priority <= own) chosen = binding;
    }
    const BindingOwner holder = OwnerOf(t, chosen);
    if (own >= holder.priority) return blocking;
    const std::vector<XrPath>& ownSubactions = ActiveSubactionsOf(inputs, set);
    const std::vector<XrPath>& holderSubactions = ActiveSubactionsOf(inputs, holder.actionSet);
    // If this set is active on left and right and the holder on left, right stays free: the action
    // level is not blocked, but Blocks(left) is true.
    for (const XrPath path : ownSubactions) {
        if (!Holds(holderSubactions, path)) blocking.freeSubactions.push_back(path);
    }
    blocking.applies = true;
    blocking.level = ownSubactions.empty() || holderSubactions.empty() || blocking.freeSubactions.empty();
    return blocking;
}

// A per-subaction value, read once from `text`. The pad and the virtual controller answer even
// when the state is not active; the value then stays without a change being reported.
ActionValue ReadSubaction(const Source& source, XrPath subaction, const std::string& text, bool subActive,
                          bool levelActive) {
    const XrActionType type = source.type;
    const SyncInputs& inputs = source.inputs;
    ActionValue value;
    // A pose carries no value here; the caller still marks it active.
    if (type == XR_ACTION_TYPE_POSE_INPUT) return value;
    // A float on the pad follows the activity of the action level, the other types that of their
    // own path.
    const bool padAnswers = source.pad && (type == XR_ACTION_TYPE_FLOAT_INPUT ? levelActive : subActive);
    if (padAnswers) {
        value = source.Read(text);
    } else if (type == XR_ACTION_TYPE_BOOLEAN_INPUT && inputs.virtualController->Enabled()) {
        bool pressed = false;
        inputs.virtualController->GetButton(subaction, text, inputs.keys, pressed);
        value.x = pressed ? 1.0f : 0.0f;
    } else if (subActive) {
        value = FromKeyboard(type, text, inputs.keys);
    }
    return value;
}

}  // namespace

// Clearing the current state also drops its change time, and the next UpdateAction then finds an
// inactive previous state, so the action's return is not reported as a change.
void DeactivateAction(ActionTables& t, XrAction action) {
    for (XrPath path : t.subactionPathsOfAction[action]) {
        ActionStateRecord& state = t.subactionStates[{action, path}];
        state.previous = state.current;
        state.current = {};
    }
    ActionStateRecord& level = t.actionStates[action];
    level.previous = level.current;
    level.current = {};
}

bool UpdateAction(ActionTables& t, XrActionSet set, XrAction action, const SyncInputs& inputs) {
    // at() throws for an unknown action. A destroyed one still has its record, since
    // xrDestroyAction removes only the handle.
    const auto* record = t.actionRecords.at(action).get();
    const XrActionType type = record->type;
    if (type == XR_ACTION_TYPE_VIBRATION_OUTPUT) return true;
    const std::vector<XrPath>* listed = nullptr;
    if (inputs.profileBindings != nullptr) {
        if (const auto found = inputs.profileBindings->find(action); found != inputs.profileBindings->end()) {
            listed = &found->second;
        }
    }
    const std::vector<XrPath>& bindings = listed != nullptr ? *listed : kNoPaths;
    // This test comes before any state is moved, so a false result leaves the action's own states
    // untouched as well.
    if (!bindings.empty() && ValidatePath(bindings.front()) != XR_SUCCESS) return false;
    std::vector<std::string> texts;
    texts.reserve(bindings.size());
    // Kept in the order of `bindings`, because the loop below uses one index for both lists.
    for (const XrPath binding : bindings) texts.push_back(PathText(binding));
    const std::string first = texts.empty() ? std::string() : texts.front();

    const std::vector<XrPath>& ownSubactions = ActiveSubactionsOf(inputs, set);
    const Blocking blocking = FindBlocking(t, set, bindings, inputs);
    // With active subaction paths, at least one binding must lie under one of them: if only
    // /user/hand/left is active, an action bound solely to the right hand stays inactive.
    bool subactionMatch = ownSubactions.empty();
    for (const XrPath path : ownSubactions) {
        const std::string subactionText = PathText(path);
        for (const std::string& text : texts) subactionMatch = subactionMatch || text.find(subactionText) != std::string::npos;
    }
    const bool live = !bindings.empty() && inputs.focused && inputs.inputEnabled;
    const Source source{type, record->gamepadButtons, inputs,
                        inputs.pad.has_value() && first.find("gamepad") != std::string::npos};
    const bool levelActive = live && !blocking.level && subactionMatch;

    ActionStateRecord& level = t.actionStates[action];
    level.previous = level.current;
    const std::vector<XrPath>& subactions = t.subactionPathsOfAction[action];
    if (subactions.empty()) {
        ActionValue next;
        if (levelActive) {
            const std::uint32_t own = PriorityOf(t, set);
            for (std::size_t i = 0; i < bindings.size() && type != XR_ACTION_TYPE_POSE_INPUT; ++i) {
                // An action held only in part still reads its remaining bindings and skips those
                // owned by a set of higher priority.
                if (own != 0 && OwnerOf(t, bindings[i]).priority > own) continue;
                KeepLarger(type, source.Read(texts[i]), next);
            }
            next.isActive = true;
            next.lastChangeTime = level.previous.lastChangeTime;
            SettleChange(type, level.previous, next, inputs.now);
        }
        level.current = next;
        return true;
    }

    // With subaction paths, each path reads its own source and the action level sums them up.
    ActionValue summary;
    for (const XrPath path : subactions) {
        ActionStateRecord& state = t.subactionStates[{action, path}];
        state.previous = state.current;
        const bool subActive =
            live && !blocking.Blocks(path) && (ownSubactions.empty() || Holds(ownSubactions, path));
        const std::string subactionText = PathText(path);
        // Takes the first binding under this path, so the right hand does not read a left-hand
        // source listed before it; with no match the action's first binding is used.
        const auto sourceText = std::find_if(texts.begin(), texts.end(), [&](const std::string& text) {
            return text.find(subactionText) != std::string::npos;
        });
        ActionValue next =
            ReadSubaction(source, path, sourceText == texts.end() ? first : *sourceText, subActive, levelActive);
        if (subActive) {
            next.isActive = true;
            next.lastChangeTime = state.previous.lastChangeTime;
            SettleChange(type, state.previous, next, inputs.now);
            summary.isActive = true;
            // The summary is the strongest active path: with left at 0.4 and right at 0.9 it is
            // 0.9, and left rising to 0.5 changes that path's state but not the summary's value.
            KeepLarger(type, next, summary);
        }
        // Collected before SettleChange runs on the summary, which replaces this time only if the
        // summed value itself changed.
        summary.lastChangeTime = std::max(summary.lastChangeTime, next.lastChangeTime);
        state.current = next;
    }
    if (summary.isActive) {
        SettleChange(type, level.previous, summary, inputs.now);
    } else {
        summary = {};
    }
    level.current = summary;
    return true;
}

}  // namespace vaxo::openxr
