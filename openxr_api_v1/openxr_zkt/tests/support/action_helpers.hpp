/*
 * Wraps the OpenXR action calls so that a test can set up input in a few lines. The usual order is
 * to create a set, add actions to it, suggest bindings, attach the set to a session, bring that
 * session into focus, then sync and read states. Helpers that return an XrResult leave the verdict
 * to the test, so refusals can be checked too. The others check the result themselves with EXPECT,
 * which records a failure but lets the test run on.
 */
#pragma once
// Paths, action sets, actions, bindings and a focused session for the action tests.
#include <gtest/gtest.h>
#include <openxr/openxr.h>

#include <cstdio>
#include <vector>

#include "gl_application.hpp"

namespace openxr_test {

inline constexpr const char* kSimple = "/interaction_profiles/khr/simple_controller";
inline constexpr const char* kXbox = "/interaction_profiles/microsoft/xbox_controller";

// A failed conversion is reported together with the text, and the test then continues with
// whatever `path` holds, initially XR_NULL_PATH.
inline XrPath Path(XrInstance instance, const char* text) {
    XrPath path = XR_NULL_PATH;
    EXPECT_EQ(xrStringToPath(instance, text, &path), XR_SUCCESS) << text;
    return path;
}

inline XrActionSet CreateSet(XrInstance instance, const char* name, const char* localized,
                             std::uint32_t priority = 0) {
    XrActionSetCreateInfo info{XR_TYPE_ACTION_SET_CREATE_INFO};
    // Copies into the struct's fixed-size array. A name that is too long is cut short but still
    // ends in a null character.
    std::snprintf(info.actionSetName, sizeof info.actionSetName, "%s", name);
    std::snprintf(info.localizedActionSetName, sizeof info.localizedActionSetName, "%s", localized);
    info.priority = priority;
    XrActionSet set = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateActionSet(instance, &info, &set), XR_SUCCESS) << name;
    return set;
}

// Returns the raw result for tests that expect a refusal. `subactions` is taken by value and lives
// until the call returns, so the pointer stored in `info` stays valid throughout.
inline XrResult CreateAction(XrActionSet set, XrActionType type, const char* name, XrAction* action,
                             std::vector<XrPath> subactions = {}) {
    XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
    info.actionType = type;
    std::snprintf(info.actionName, sizeof info.actionName, "%s", name);
    // Derived from the name, so "fire" becomes "fire localized". Different short names therefore
    // also give different localized ones.
    std::snprintf(info.localizedActionName, sizeof info.localizedActionName, "%s localized", name);
    info.countSubactionPaths = static_cast<std::uint32_t>(subactions.size());
    info.subactionPaths = subactions.data();
    return xrCreateAction(set, &info, action);
}

// For actions that are meant to be valid: a failure is recorded under the action's name.
inline XrAction MakeAction(XrActionSet set, XrActionType type, const char* name, std::vector<XrPath> subactions = {}) {
    XrAction action = XR_NULL_HANDLE;
    EXPECT_EQ(CreateAction(set, type, name, &action, std::move(subactions)), XR_SUCCESS) << name;
    return action;
}

inline XrResult Suggest(XrInstance instance, const char* profile,
                        const std::vector<std::pair<XrAction, const char*>>& bindings) {
    std::vector<XrActionSuggestedBinding> list;
    // The list is completed before its address is taken below, since push_back may move the
    // elements.
    for (const auto& [action, path] : bindings) list.push_back({action, Path(instance, path)});
    XrInteractionProfileSuggestedBinding info{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
    info.interactionProfile = Path(instance, profile);
    info.countSuggestedBindings = static_cast<std::uint32_t>(list.size());
    info.suggestedBindings = list.data();
    return xrSuggestInteractionProfileBindings(instance, &info);
}

// OpenXR lets a session attach action sets once, so all the sets a test needs go into the same
// call.
inline XrResult Attach(XrSession session, std::vector<XrActionSet> sets) {
    const XrSessionActionSetsAttachInfo info{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO, nullptr,
                                             static_cast<std::uint32_t>(sets.size()), sets.data()};
    return xrAttachSessionActionSets(session, &info);
}

// Compare the result with an exact value: XR_SESSION_NOT_FOCUSED is a success code too, but it
// means that no input was read.
inline XrResult Sync(XrSession session, std::vector<XrActiveActionSet> active) {
    XrActionsSyncInfo info{XR_TYPE_ACTIONS_SYNC_INFO};
    info.countActiveActionSets = static_cast<std::uint32_t>(active.size());
    info.activeActionSets = active.data();
    return xrSyncActions(session, &info);
}

// Pass `expected` to check a refused read. Leaving out `subaction` sends XR_NULL_PATH, which asks
// for the action as a whole.
inline XrActionStateBoolean BooleanState(XrSession session, XrAction action, XrPath subaction = XR_NULL_PATH,
                                         XrResult expected = XR_SUCCESS) {
    const XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, action, subaction};
    XrActionStateBoolean state{XR_TYPE_ACTION_STATE_BOOLEAN};
    EXPECT_EQ(xrGetActionStateBoolean(session, &get, &state), expected);
    return state;
}

inline XrActionStateFloat FloatState(XrSession session, XrAction action, XrPath subaction = XR_NULL_PATH) {
    const XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, action, subaction};
    XrActionStateFloat state{XR_TYPE_ACTION_STATE_FLOAT};
    EXPECT_EQ(xrGetActionStateFloat(session, &get, &state), XR_SUCCESS);
    return state;
}

// One empty frame: a session that was begun becomes synchronized, visible and focused.
inline XrFrameState EmptyFrame(XrSession session) {
    XrFrameState state{XR_TYPE_FRAME_STATE};
    EXPECT_EQ(xrWaitFrame(session, nullptr, &state), XR_SUCCESS);
    EXPECT_EQ(xrBeginFrame(session, nullptr), XR_SUCCESS);
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    // The end has to name the time predicted by this frame's own wait. The layer count stays 0
    // from the initialiser.
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    EXPECT_EQ(xrEndFrame(session, &end), XR_SUCCESS);
    return state;
}

// The session must be created but not yet begun. The state events this causes stay in the queue.
inline XrFrameState BeginFocused(XrSession session) {
    const XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
    EXPECT_EQ(xrBeginSession(session, &begin), XR_SUCCESS);
    return EmptyFrame(session);
}

// Interaction-profile events among the queued events (the others are dropped).
inline int CountProfileEvents(XrInstance instance) {
    int count = 0;
    // Polling removes events, so state changes queued in between are lost to later checks. At most
    // 64 are read, which keeps the loop finite.
    for (int i = 0; i < 64; ++i) {
        // Declared anew on each pass because a successful poll overwrites the type, which has to
        // be the buffer type again before the next one.
        XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
        if (xrPollEvent(instance, &event) != XR_SUCCESS) break;
        if (event.type == XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED) ++count;
    }
    return count;
}

}  // namespace openxr_test
