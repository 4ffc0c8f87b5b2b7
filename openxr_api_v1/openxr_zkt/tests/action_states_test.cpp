// Action states through the loader: a Deviceless session suggests bindings, attaches, syncs
// and reads every state type while keys are pressed on a virtual X display.
#include <openxr/openxr.h>

#include <cstdlib>

#include "platform/window/native_window.hpp"
#include "support/action_helpers.hpp"
#include "support/xr_environment.hpp"
#include "virtual_display.hpp"

namespace openxr_test {
namespace {

namespace win = vaxo::platform::window;

// Keys pressed on the desktop through the platform's test input; released again at the end.
class Keyboard {
public:
    explicit Keyboard(std::string display) : display_(std::move(display)) {}
    // Releases the keys whether or not they are down, so a test that stops early leaves none
    // pressed for the next one. Tests declare the Keyboard before the InputApp, so the release
    // comes after the app is torn down.
    ~Keyboard() {
        for (const std::uint32_t key : {win::kKeyF1, win::kKeyF2, win::kKeyF4}) Press(key, false);
    }
    // A failed assertion returns from Press only. It marks the test as failed, but the test body
    // runs on.
    void Press(std::uint32_t key, bool down) { ASSERT_TRUE(win::PressDesktopKey(display_, key, down)); }

private:
    std::string display_;
};

// The members initialise in the order they are declared, and each step needs the one before:
// instance reads app.instance, and set is created on instance. Reordering them would read values
// that are not set yet.
struct InputApp {
    XrEnvironment environment;
    GlApplication app;
    XrInstance instance = app.instance;
    XrActionSet set = CreateSet(instance, "input", "Input");

    // A boolean action on the right hand's select key, in a session that attached the set.
    XrAction AttachedSelect() {
        // The checks are EXPECT because a fatal assertion cannot be used in a function that
        // returns a value. The session is created and attached but not begun, so a caller that
        // needs focus must call BeginFocused itself.
        const XrAction action = MakeAction(set, XR_ACTION_TYPE_BOOLEAN_INPUT, "fire");
        EXPECT_EQ(Suggest(instance, kSimple, {{action, "/user/hand/right/input/select/click"}}), XR_SUCCESS);
        EXPECT_EQ(app.CreateSession(), XR_SUCCESS);
        EXPECT_EQ(Attach(app.session, {set}), XR_SUCCESS);
        return action;
    }
};

// Follows one set through idle, pressed, held, released and switched-off input. F1 acts as the
// select key and F2 as the menu key, whichever hand the binding names; state is read only after a
// sync has picked up the keys.
TEST(ActionStates, FollowTheKeysFromSyncToSync) {
    REQUIRE_VIRTUAL_DISPLAY(display);
    // Set before InputApp is built, so that X connections opened from then on by the default name
    // reach the virtual display.
    setenv("DISPLAY", display.c_str(), 1);
    Keyboard keys(display);
    InputApp t;
    const XrAction select = MakeAction(t.set, XR_ACTION_TYPE_BOOLEAN_INPUT, "select");
    const XrAction menu = MakeAction(t.set, XR_ACTION_TYPE_BOOLEAN_INPUT, "menu");
    const XrAction trigger = MakeAction(t.set, XR_ACTION_TYPE_FLOAT_INPUT, "trigger");
    const XrAction stick = MakeAction(t.set, XR_ACTION_TYPE_VECTOR2F_INPUT, "stick");
    const XrAction aim = MakeAction(t.set, XR_ACTION_TYPE_POSE_INPUT, "aim");
    // Left out of the suggestions below on purpose: an action without a binding has to stay
    // inactive even after a sync.
    const XrAction unbound = MakeAction(t.set, XR_ACTION_TYPE_BOOLEAN_INPUT, "unbound");
    ASSERT_EQ(Suggest(t.instance, kSimple,
                      {{select, "/user/hand/right/input/select/click"},
                       {menu, "/user/hand/right/input/menu/click"},
                       {trigger, "/user/hand/left/input/select/click"},
                       {stick, "/user/hand/left/input/thumbstick"},
                       {aim, "/user/hand/left/input/aim/pose"}}),
              XR_SUCCESS);
    ASSERT_EQ(t.app.CreateSession(), XR_SUCCESS);
    const XrSession session = t.app.session;
    ASSERT_EQ(Attach(session, {t.set}), XR_SUCCESS);
    XrInteractionProfileState profile{XR_TYPE_INTERACTION_PROFILE_STATE};
    ASSERT_EQ(xrGetCurrentInteractionProfile(session, Path(t.instance, "/user/hand/right"), &profile), XR_SUCCESS);
    EXPECT_EQ(profile.interactionProfile, XR_NULL_PATH);  // current only from the next sync
    BeginFocused(session);
    // Empties the event queue and drops the result, so that the count after the first sync covers
    // that sync alone.
    CountProfileEvents(t.instance);

    ASSERT_EQ(Sync(session, {{t.set, XR_NULL_PATH}}), XR_SUCCESS);
    ASSERT_EQ(xrGetCurrentInteractionProfile(session, Path(t.instance, "/user/hand/right"), &profile), XR_SUCCESS);
    EXPECT_EQ(profile.interactionProfile, Path(t.instance, kSimple));
    EXPECT_EQ(CountProfileEvents(t.instance), 1);
    // A source is named by the action the current profile binds it to.
    XrInputSourceLocalizedNameGetInfo source{XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO, nullptr,
                                             Path(t.instance, "/user/hand/right/input/menu/click"),
                                             XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT};
    char name[32] = {};
    std::uint32_t length = 0;
    ASSERT_EQ(xrGetInputSourceLocalizedName(session, &source, sizeof name, &length, name), XR_SUCCESS);
    EXPECT_STREQ(name, "menu");
    // The length counts the terminator: four letters of "menu" plus one. That is why a capacity of
    // 4 is refused on the next line.
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(xrGetInputSourceLocalizedName(session, &source, 4, &length, name), XR_ERROR_SIZE_INSUFFICIENT);
    // A path that no action is bound to is still a valid question, answered with success and an
    // empty name.
    source.sourcePath = Path(t.instance, "/user/gamepad/input/a/click");
    ASSERT_EQ(xrGetInputSourceLocalizedName(session, &source, sizeof name, &length, name), XR_SUCCESS);
    EXPECT_STREQ(name, "");  // bound by no action
    XrActionStateBoolean state = BooleanState(session, select);
    // Active and pressed are separate: the binding makes the action active while no key is down.
    // Nothing has changed yet either, so the change flag is off.
    EXPECT_TRUE(state.isActive);
    EXPECT_FALSE(state.currentState);
    EXPECT_FALSE(state.changedSinceLastSync);
    EXPECT_FALSE(BooleanState(session, unbound).isActive);

    keys.Press(win::kKeyF1, true);
    ASSERT_EQ(Sync(session, {{t.set, XR_NULL_PATH}}), XR_SUCCESS);
    state = BooleanState(session, select);
    EXPECT_TRUE(state.currentState);
    EXPECT_TRUE(state.changedSinceLastSync);
    EXPECT_GT(state.lastChangeTime, 0);
    // Kept to show after the next sync that holding the key does not move the change time.
    const XrTime pressedAt = state.lastChangeTime;
    EXPECT_FALSE(BooleanState(session, menu).currentState);
    // The trigger is bound to the left hand's select and the boolean to the right hand's, yet F1
    // drives both. A click read through a float action gives 1.0 when pressed and 0.0 when not.
    EXPECT_EQ(FloatState(session, trigger).currentState, 1.0f);
    const XrActionStateGetInfo stickGet{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, stick, XR_NULL_PATH};
    XrActionStateVector2f vector{XR_TYPE_ACTION_STATE_VECTOR2F};
    ASSERT_EQ(xrGetActionStateVector2f(session, &stickGet, &vector), XR_SUCCESS);
    EXPECT_TRUE(vector.isActive);
    EXPECT_EQ(vector.currentState.x, 0.0f);  // a thumbstick source is no select key
    const XrActionStateGetInfo aimGet{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, aim, XR_NULL_PATH};
    XrActionStatePose pose{XR_TYPE_ACTION_STATE_POSE};
    ASSERT_EQ(xrGetActionStatePose(session, &aimGet, &pose), XR_SUCCESS);
    EXPECT_TRUE(pose.isActive);

    // Held: the value stays, the change flag goes and the change time is kept.
    ASSERT_EQ(Sync(session, {{t.set, XR_NULL_PATH}}), XR_SUCCESS);
    state = BooleanState(session, select);
    EXPECT_TRUE(state.currentState);
    EXPECT_FALSE(state.changedSinceLastSync);
    EXPECT_EQ(state.lastChangeTime, pressedAt);

    // Both key changes fall between two syncs, so a single sync has to show select going off and
    // menu coming on. A release raises the change flag just as a press does.
    keys.Press(win::kKeyF1, false);
    keys.Press(win::kKeyF2, true);
    ASSERT_EQ(Sync(session, {{t.set, XR_NULL_PATH}}), XR_SUCCESS);
    EXPECT_FALSE(BooleanState(session, select).currentState);
    EXPECT_TRUE(BooleanState(session, select).changedSinceLastSync);
    EXPECT_TRUE(BooleanState(session, menu).currentState);
    EXPECT_EQ(FloatState(session, trigger).currentState, 0.0f);

    // F4 held switches every input off; the sync itself still succeeds.
    keys.Press(win::kKeyF4, true);
    ASSERT_EQ(Sync(session, {{t.set, XR_NULL_PATH}}), XR_SUCCESS);
    // F2 is still held down here, so the false state of menu comes from the switch and not from
    // the key. An inactive state also reports a change time of 0 and not the last real one.
    for (const XrAction action : {select, menu}) {
        state = BooleanState(session, action);
        EXPECT_FALSE(state.isActive);
        EXPECT_FALSE(state.currentState);
        EXPECT_EQ(state.lastChangeTime, 0);
    }
    EXPECT_FALSE(FloatState(session, trigger).isActive);
    ASSERT_EQ(xrGetActionStatePose(session, &aimGet, &pose), XR_SUCCESS);
    EXPECT_FALSE(pose.isActive);
    keys.Press(win::kKeyF4, false);
    ASSERT_EQ(Sync(session, {{t.set, XR_NULL_PATH}}), XR_SUCCESS);
    // F2 was never released, so menu reads pressed again with no new key event once F4 is up.
    EXPECT_TRUE(BooleanState(session, menu).currentState);
    EXPECT_EQ(CountProfileEvents(t.instance), 0);  // the profile changed once
}

// One action is bound to a different key on each hand: F1 through the left select and F2 through
// the right menu. That makes it visible which hand a state was read from.
TEST(ActionStates, SubactionPathsReadTheirOwnHand) {
    REQUIRE_VIRTUAL_DISPLAY(display);
    setenv("DISPLAY", display.c_str(), 1);
    Keyboard keys(display);
    InputApp t;
    const XrPath left = Path(t.instance, "/user/hand/left"), right = Path(t.instance, "/user/hand/right");
    // The two hands are declared with the action; without that, reading it by hand would be
    // refused, as WrongCallsGetTheirErrors shows.
    const XrAction grab = MakeAction(t.set, XR_ACTION_TYPE_BOOLEAN_INPUT, "grab", {left, right});
    ASSERT_EQ(Suggest(t.instance, kSimple,
                      {{grab, "/user/hand/left/input/select/click"}, {grab, "/user/hand/right/input/menu/click"}}),
              XR_SUCCESS);
    ASSERT_EQ(t.app.CreateSession(), XR_SUCCESS);
    const XrSession session = t.app.session;
    ASSERT_EQ(Attach(session, {t.set}), XR_SUCCESS);
    BeginFocused(session);

    keys.Press(win::kKeyF1, true);
    ASSERT_EQ(Sync(session, {{t.set, XR_NULL_PATH}}), XR_SUCCESS);
    // Only F1 is down, so left is true and right is false, and the query without a hand is true
    // because one of them is.
    EXPECT_TRUE(BooleanState(session, grab, left).currentState);
    EXPECT_FALSE(BooleanState(session, grab, right).currentState);
    EXPECT_TRUE(BooleanState(session, grab).currentState);  // the action level sums the hands up

    // Only the left hand is active: the right one reads nothing.
    keys.Press(win::kKeyF2, true);
    ASSERT_EQ(Sync(session, {{t.set, left}}), XR_SUCCESS);
    EXPECT_TRUE(BooleanState(session, grab, left).isActive);
    // F2 is down and would make the right hand true. The hand reads inactive only because this
    // sync named the left one, which is why the key is pressed before the sync.
    const XrActionStateBoolean idle = BooleanState(session, grab, right);
    EXPECT_FALSE(idle.isActive);
    EXPECT_FALSE(idle.currentState);
}

// Checks only whether actions are active, never their values, so it needs neither keys nor a
// virtual display.
TEST(ActionStates, PrioritiesAndTheCurrentProfileChooseTheBindings) {
    InputApp t;
    const XrActionSet high = CreateSet(t.instance, "high", "High", 5);
    const XrActionSet low = CreateSet(t.instance, "low", "Low", 1);
    const XrActionSet plain = CreateSet(t.instance, "plain", "Plain", 0);
    // The three actions may share the name because action names have to be unique only within
    // their set.
    const XrAction highAction = MakeAction(high, XR_ACTION_TYPE_BOOLEAN_INPUT, "fire");
    const XrAction lowAction = MakeAction(low, XR_ACTION_TYPE_BOOLEAN_INPUT, "fire");
    const XrAction plainAction = MakeAction(plain, XR_ACTION_TYPE_BOOLEAN_INPUT, "fire");
    const XrAction simpleOnly = MakeAction(t.set, XR_ACTION_TYPE_BOOLEAN_INPUT, "simple");
    // All three sets bind this one source. Priorities matter only between sets that compete for
    // the same source, so separate paths would leave nothing to decide.
    const char* path = "/user/gamepad/input/a/click";
    ASSERT_EQ(Suggest(t.instance, kXbox, {{highAction, path}, {lowAction, path}, {plainAction, path}}), XR_SUCCESS);
    // Once the Xbox controller was suggested, later profiles neither become current nor bind.
    ASSERT_EQ(Suggest(t.instance, kSimple, {{simpleOnly, "/user/hand/left/input/select/click"}}), XR_SUCCESS);
    ASSERT_EQ(t.app.CreateSession(), XR_SUCCESS);
    const XrSession session = t.app.session;
    ASSERT_EQ(Attach(session, {high, low, plain, t.set}), XR_SUCCESS);
    BeginFocused(session);
    // All four sets are synced together, so an inactive action below is due to priority or profile
    // and not to a set that was left out.
    ASSERT_EQ(Sync(session, {{high, XR_NULL_PATH}, {low, XR_NULL_PATH}, {plain, XR_NULL_PATH}, {t.set, XR_NULL_PATH}}),
              XR_SUCCESS);
    XrInteractionProfileState profile{XR_TYPE_INTERACTION_PROFILE_STATE};
    ASSERT_EQ(xrGetCurrentInteractionProfile(session, Path(t.instance, "/user/gamepad"), &profile), XR_SUCCESS);
    EXPECT_EQ(profile.interactionProfile, Path(t.instance, kXbox));
    EXPECT_TRUE(BooleanState(session, highAction).isActive);
    EXPECT_FALSE(BooleanState(session, lowAction).isActive);   // held by the set of priority 5
    EXPECT_TRUE(BooleanState(session, plainAction).isActive);  // priority 0 is never held off
    // Its set is attached and synced, but its only binding belongs to the simple profile, which is
    // not the current one.
    EXPECT_FALSE(BooleanState(session, simpleOnly).isActive);

    // A set left out of the sync turns inactive.
    ASSERT_EQ(Sync(session, {{plain, XR_NULL_PATH}}), XR_SUCCESS);
    EXPECT_FALSE(BooleanState(session, highAction).isActive);
    EXPECT_TRUE(BooleanState(session, plainAction).isActive);
}

// AttachedSelect leaves the session without focus, and the test depends on that.
// XR_SESSION_NOT_FOCUSED is a success code in OpenXR, so the sync is not a failure, though it
// activates nothing.
TEST(ActionStates, OutsideFocusEveryStateIsInactive) {
    InputApp t;
    const XrAction fire = t.AttachedSelect();
    EXPECT_EQ(Sync(t.app.session, {{t.set, XR_NULL_PATH}}), XR_SESSION_NOT_FOCUSED);
    EXPECT_FALSE(BooleanState(t.app.session, fire).isActive);
    EXPECT_EQ(CountProfileEvents(t.instance), 1);  // the profile switched all the same
}

// Each case spoils one thing in an otherwise valid call, so the expected error can be traced to a
// single cause. The session is focused first; otherwise the valid sync below would return
// XR_SESSION_NOT_FOCUSED instead of XR_SUCCESS.
TEST(ActionStates, WrongCallsGetTheirErrors) {
    InputApp t;
    const XrPath left = Path(t.instance, "/user/hand/left");
    const XrAction fire = MakeAction(t.set, XR_ACTION_TYPE_BOOLEAN_INPUT, "fire", {left});
    // Never attached to the session. The set and its action are valid handles, which keeps the
    // attachment error apart from the invalid handle error.
    const XrActionSet loose = CreateSet(t.instance, "loose", "Loose");
    const XrAction unattached = MakeAction(loose, XR_ACTION_TYPE_BOOLEAN_INPUT, "unattached");
    const XrActionSet plainSet = CreateSet(t.instance, "plain", "Plain");
    // The action declares no hands. The set needs it for the sync case in which a hand is named
    // that none of its actions has.
    MakeAction(plainSet, XR_ACTION_TYPE_BOOLEAN_INPUT, "plain");
    ASSERT_EQ(t.app.CreateSession(), XR_SUCCESS);
    const XrSession session = t.app.session;
    ASSERT_EQ(Attach(session, {t.set, plainSet}), XR_SUCCESS);
    BeginFocused(session);
    // A value that is not null but was never handed out, so the runtime has to look handles up and
    // answer with an error, not read through the pointer.
    const auto madeUp = reinterpret_cast<XrAction>(std::uintptr_t{0x1234});

    // The first row is the valid call; the others differ from a valid one in the field their name
    // mentions.
    struct GetCase {
        const char* name;
        XrAction action;
        XrPath subaction;
        XrStructureType stateType;
        XrResult expected;
    };
    const GetCase gets[] = {
        {"declared hand", fire, left, XR_TYPE_ACTION_STATE_BOOLEAN, XR_SUCCESS},
        {"hand the action lacks", fire, Path(t.instance, "/user/hand/right"), XR_TYPE_ACTION_STATE_BOOLEAN,
         XR_ERROR_PATH_UNSUPPORTED},
        {"no path at all", fire, 99999, XR_TYPE_ACTION_STATE_BOOLEAN, XR_ERROR_PATH_INVALID},
        {"set not attached", unattached, XR_NULL_PATH, XR_TYPE_ACTION_STATE_BOOLEAN, XR_ERROR_ACTIONSET_NOT_ATTACHED},
        {"made-up action", madeUp, XR_NULL_PATH, XR_TYPE_ACTION_STATE_BOOLEAN, XR_ERROR_HANDLE_INVALID},
        {"wrong state record", fire, XR_NULL_PATH, XR_TYPE_ACTION_STATE_FLOAT, XR_ERROR_VALIDATION_FAILURE},
    };
    for (const GetCase& c : gets) {
        const XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, c.action, c.subaction};
        // The record is a boolean state in every row and only its type tag varies, which is what
        // the wrong state record row relies on.
        XrActionStateBoolean state{c.stateType};
        EXPECT_EQ(xrGetActionStateBoolean(session, &get, &state), c.expected) << c.name;
    }
    // Each getter refuses an action of another type.
    const XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, fire, XR_NULL_PATH};
    // These records carry their correct tags, so the mismatch can come only from fire being a
    // boolean action.
    XrActionStateFloat asFloat{XR_TYPE_ACTION_STATE_FLOAT};
    XrActionStateVector2f asVector{XR_TYPE_ACTION_STATE_VECTOR2F};
    XrActionStatePose asPose{XR_TYPE_ACTION_STATE_POSE};
    EXPECT_EQ(xrGetActionStateFloat(session, &get, &asFloat), XR_ERROR_ACTION_TYPE_MISMATCH);
    EXPECT_EQ(xrGetActionStateVector2f(session, &get, &asVector), XR_ERROR_ACTION_TYPE_MISMATCH);
    EXPECT_EQ(xrGetActionStatePose(session, &get, &asPose), XR_ERROR_ACTION_TYPE_MISMATCH);
    // The action is of the wrong type for this getter as well, so the expected validation error
    // also shows that the info record is checked before the action's type.
    const XrActionStateGetInfo wrongInfo{XR_TYPE_ACTIONS_SYNC_INFO, nullptr, fire, XR_NULL_PATH};
    EXPECT_EQ(xrGetActionStateFloat(session, &wrongInfo, &asFloat), XR_ERROR_VALIDATION_FAILURE);

    struct SyncCase {
        const char* name;
        std::vector<XrActiveActionSet> active;
        XrResult expected;
    };
    const SyncCase syncs[] = {
        {"attached set with its hand", {{t.set, left}}, XR_SUCCESS},
        {"set not attached", {{loose, XR_NULL_PATH}}, XR_ERROR_ACTIONSET_NOT_ATTACHED},
        {"made-up set", {{reinterpret_cast<XrActionSet>(std::uintptr_t{0x99}), XR_NULL_PATH}}, XR_ERROR_HANDLE_INVALID},
        {"no path at all", {{t.set, 99999}}, XR_ERROR_PATH_INVALID},
        {"hand for a set whose actions have none", {{plainSet, left}}, XR_ERROR_PATH_UNSUPPORTED},
    };
    // The row's name is printed with a failure, and EXPECT lets the remaining rows run.
    for (const SyncCase& c : syncs) EXPECT_EQ(Sync(session, c.active), c.expected) << c.name;
    XrActionsSyncInfo wrongSync{XR_TYPE_ACTION_STATE_GET_INFO};
    EXPECT_EQ(xrSyncActions(session, &wrongSync), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrSyncActions(session, nullptr), XR_ERROR_VALIDATION_FAILURE);
}

// Action sets belong to the instance and attachments to the session. The first half replaces the
// session and keeps the set; the second destroys the set and checks that every use of it or its
// action is refused.
TEST(ActionStates, SetsOutliveTheSessionAndDieWithTheirActions) {
    InputApp t;
    const XrAction fire = t.AttachedSelect();
    EXPECT_EQ(Sync(t.app.session, {{t.set, XR_NULL_PATH}}), XR_SESSION_NOT_FOCUSED);
    ASSERT_EQ(xrDestroySession(t.app.session), XR_SUCCESS);
    // The helper must not keep a handle that is already destroyed; CreateSession puts the new one
    // in its place.
    t.app.session = XR_NULL_HANDLE;

    // The next session attaches the same set and reads the same action.
    ASSERT_EQ(t.app.CreateSession(), XR_SUCCESS);
    const XrSession session = t.app.session;
    // The handle is still good, but the attachment went with the old session, so the error is
    // about attaching. The returned state is dropped because only the result code, the last
    // argument, matters.
    BooleanState(session, fire, XR_NULL_PATH, XR_ERROR_ACTIONSET_NOT_ATTACHED);
    ASSERT_EQ(Attach(session, {t.set}), XR_SUCCESS);
    // Unlike the first session this one is given focus, since the action could not become active
    // without it.
    BeginFocused(session);
    ASSERT_EQ(Sync(session, {{t.set, XR_NULL_PATH}}), XR_SUCCESS);
    EXPECT_TRUE(BooleanState(session, fire).isActive);

    ASSERT_EQ(xrDestroyActionSet(t.set), XR_SUCCESS);
    // The action was never destroyed by itself: it went with its set, so reading it and destroying
    // it both report an invalid handle, not an unattached set.
    BooleanState(session, fire, XR_NULL_PATH, XR_ERROR_HANDLE_INVALID);
    EXPECT_EQ(xrDestroyAction(fire), XR_ERROR_HANDLE_INVALID);
    EXPECT_EQ(xrDestroyActionSet(t.set), XR_ERROR_HANDLE_INVALID);
    // This session had attached the set, yet the destroyed handle is what gets reported.
    EXPECT_EQ(Sync(session, {{t.set, XR_NULL_PATH}}), XR_ERROR_HANDLE_INVALID);
    XrActionSpaceCreateInfo spaceInfo{XR_TYPE_ACTION_SPACE_CREATE_INFO, nullptr, fire, XR_NULL_PATH};
    // The record starts zeroed, and a quaternion of all zeros is no valid rotation. With w at 1
    // the pose is valid, so the error can come only from the dead action.
    spaceInfo.poseInActionSpace.orientation.w = 1.0f;
    XrSpace space = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateActionSpace(session, &spaceInfo, &space), XR_ERROR_HANDLE_INVALID);
    // A new set may take the destroyed one's name; the old handle still names nothing.
    const XrActionSet again = CreateSet(t.instance, "input", "Input");
    // The name is free again but the handle value must not be reused; otherwise the old handle
    // would destroy the new set on the next line.
    EXPECT_NE(again, t.set);
    EXPECT_EQ(xrDestroyActionSet(t.set), XR_ERROR_HANDLE_INVALID);
}

}  // namespace
}  // namespace openxr_test
