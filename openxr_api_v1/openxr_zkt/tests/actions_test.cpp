// Paths, action sets, actions and suggested bindings through the loader.
#include <openxr/openxr.h>

#include "openxr_zkt/binding_paths.hpp"
#include "openxr_zkt/path_table.hpp"
#include "support/action_helpers.hpp"
#include "support/xr_environment.hpp"

namespace openxr_test {
namespace {

// Checks syntax first, then reading a path back, then the table's capacity. The capacity part has
// to come last: once the loop has filled the table, this instance accepts no new text.
TEST(Paths, SyntaxRulesAndRoundTrip) {
    XrEnvironment environment;
    XrInstance instance = XR_NULL_HANDLE;
    ASSERT_EQ(CreateInstance(&instance), XR_SUCCESS);
    struct Case {
        const char* text;
        XrResult result;
    };
    // Near pairs show where the rules divide. A text with inner slashes passes without a leading
    // one, but "foo", which has no slash at all, is refused; a single dot between slashes passes,
    // but ".." does not. The other refusals cover an upper-case letter, a doubled slash, a
    // trailing slash, a space, a "#" and a lone slash.
    const Case cases[] = {
        {"/user/hand/left", XR_SUCCESS},       {"/user/./hand", XR_SUCCESS},
        {"user/no/leading/slash", XR_SUCCESS}, {"/User/hand", XR_ERROR_PATH_FORMAT_INVALID},
        {"/user//hand", XR_ERROR_PATH_FORMAT_INVALID}, {"/user/../hand", XR_ERROR_PATH_FORMAT_INVALID},
        {"/user/hand/", XR_ERROR_PATH_FORMAT_INVALID}, {"/user/ hand", XR_ERROR_PATH_FORMAT_INVALID},
        {"/user/h#nd", XR_ERROR_PATH_FORMAT_INVALID},  {"foo", XR_ERROR_PATH_FORMAT_INVALID},
        {"/", XR_ERROR_PATH_FORMAT_INVALID},
    };
    for (const Case& c : cases) {
        XrPath path = XR_NULL_PATH;
        // The text is added to the failure message because all cases share this one line.
        EXPECT_EQ(xrStringToPath(instance, c.text, &path), c.result) << c.text;
    }
    const XrPath left = Path(instance, "/user/hand/left");
    // Asking for the same text again must give the same value, which is what lets paths be
    // compared as numbers.
    EXPECT_EQ(Path(instance, "/user/hand/left"), left);
    char text[XR_MAX_PATH_LENGTH];
    std::uint32_t count = 0;
    ASSERT_EQ(xrPathToString(instance, left, sizeof text, &count, text), XR_SUCCESS);
    EXPECT_STREQ(text, "/user/hand/left");
    // The count includes the terminator: "/user/hand/left" has 15 characters, so 16 are needed.
    EXPECT_EQ(count, 16u);
    // One less than the 16 needed, so the terminator would not fit.
    EXPECT_EQ(xrPathToString(instance, left, 15, &count, text), XR_ERROR_SIZE_INSUFFICIENT);
    EXPECT_EQ(xrPathToString(instance, 0, sizeof text, &count, text), XR_ERROR_PATH_INVALID);
    // Asked before the table is filled, while no text has been given this value; the line above
    // covers zero, the null path.
    EXPECT_EQ(xrPathToString(instance, 100000, sizeof text, &count, text), XR_ERROR_PATH_INVALID);

    // The table takes texts while it holds at most its limit, so one more still fits: a path is
    // its text's position plus 1, so the last one accepted is the limit plus 1.
    XrPath path = XR_NULL_PATH, last = XR_NULL_PATH;
    // The extra 100 lets the loop run past the limit, so it has to be ended by a refusal. It also
    // bounds the loop if no refusal ever comes.
    const int most = static_cast<int>(vaxo::openxr::kPathTableLimit) + 100;
    // The number makes each text new, so each accepted call uses up one more place; a repeated
    // text would return its old path and never fill the table.
    for (int i = 0; i < most && xrStringToPath(instance, ("/fill/" + std::to_string(i)).c_str(), &path) == XR_SUCCESS;
         ++i) {
        // Copied only after a success, so the refused call that ends the loop cannot affect it.
        last = path;
    }
    // Texts interned earlier in the test already take places, so the number of loop passes is not
    // fixed, but the last accepted position is.
    EXPECT_EQ(last, vaxo::openxr::kPathTableLimit + 1);
    EXPECT_EQ(xrStringToPath(instance, "/one/too/many", &path), XR_ERROR_PATH_COUNT_EXCEEDED);
    EXPECT_EQ(xrStringToPath(instance, "/user/hand/left", &path), XR_SUCCESS);  // known texts still resolve
    EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
}

// Reads the binding table and the button lookup directly, so it needs neither an instance nor an
// environment.
TEST(Paths, BindingTableHoldsTheAcceptedTexts) {
    const auto& table = vaxo::openxr::BindingPathTable();
    // An exact size, so adding or removing a binding path means changing this number too.
    EXPECT_EQ(table.size(), 102u);
    EXPECT_TRUE(table.count("/user/hand/left/input/x/click"));
    // The same input is listed for the left hand only, so the table cannot be built by mirroring
    // one hand onto the other.
    EXPECT_FALSE(table.count("/user/hand/right/input/x/click"));
    EXPECT_TRUE(table.count("/user/gamepad/output/haptic_right_trigger"));
    EXPECT_EQ(vaxo::openxr::GamepadButtonMask("/user/gamepad/input/thumbstick_left"), 0x0040);
    // The thumbstick's own path gives a button bit, but its /x component gives -2. Callers have to
    // rule out negative results before testing bits, because -2 has every bit set except the
    // lowest.
    EXPECT_EQ(vaxo::openxr::GamepadButtonMask("/user/gamepad/input/thumbstick_left/x"), -2);
    EXPECT_EQ(vaxo::openxr::GamepadButtonMask("/user/gamepad/input/a/click"), 0x1000);
    EXPECT_EQ(vaxo::openxr::GamepadButtonMask("/user/gamepad/input/dpad_left/click"), 0x0004);
}

// Follows the order OpenXR imposes: sets and actions, then suggested bindings, then a session,
// then attaching. Attaching freezes what came before, so the refusals after it use requests that
// differ little from ones accepted earlier.
TEST(Actions, NamesSubactionsAndBindings) {
    XrEnvironment environment;
    GlApplication app;
    const XrInstance instance = app.instance;
    const XrActionSet set = CreateSet(instance, "gameplay", "Gameplay");
    // One structure serves three refused calls. Between them only the names change, so that each
    // call breaks a single rule.
    XrActionSetCreateInfo duplicate{XR_TYPE_ACTION_SET_CREATE_INFO};
    // The name is taken but the localized name is new, so only the first can cause the refusal.
    std::snprintf(duplicate.actionSetName, sizeof duplicate.actionSetName, "gameplay");
    std::snprintf(duplicate.localizedActionSetName, sizeof duplicate.localizedActionSetName, "Other");
    XrActionSet other = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateActionSet(instance, &duplicate, &other), XR_ERROR_NAME_DUPLICATED);
    // The localized name is still "Other", which no set uses, so the capital letter alone is at
    // fault.
    std::snprintf(duplicate.actionSetName, sizeof duplicate.actionSetName, "Upper");
    EXPECT_EQ(xrCreateActionSet(instance, &duplicate, &other), XR_ERROR_PATH_FORMAT_INVALID);
    std::snprintf(duplicate.actionSetName, sizeof duplicate.actionSetName, "menu");
    // Now the name "menu" is new and well formed, and the clash is in the localized name, which
    // has its own error code.
    std::snprintf(duplicate.localizedActionSetName, sizeof duplicate.localizedActionSetName, "Gameplay");
    EXPECT_EQ(xrCreateActionSet(instance, &duplicate, &other), XR_ERROR_LOCALIZED_NAME_DUPLICATED);

    // `bad` only receives the handle of calls that are expected to fail; it is never used as an
    // action.
    XrAction fire = XR_NULL_HANDLE, aim = XR_NULL_HANDLE, bad = XR_NULL_HANDLE, jump = XR_NULL_HANDLE;
    ASSERT_EQ(CreateAction(set, XR_ACTION_TYPE_BOOLEAN_INPUT, "fire", &fire,
                           {Path(instance, "/user/hand/left"), Path(instance, "/user/gamepad")}),
              XR_SUCCESS);
    EXPECT_EQ(CreateAction(set, XR_ACTION_TYPE_BOOLEAN_INPUT, "fire", &bad), XR_ERROR_NAME_DUPLICATED);
    // The name "bad" is unused in this set, so the refusal comes from the subaction path.
    EXPECT_EQ(CreateAction(set, XR_ACTION_TYPE_FLOAT_INPUT, "bad", &bad, {Path(instance, "/user/head")}),
              XR_ERROR_PATH_UNSUPPORTED);
    ASSERT_EQ(CreateAction(set, XR_ACTION_TYPE_POSE_INPUT, "aim", &aim), XR_SUCCESS);
    ASSERT_EQ(CreateAction(set, XR_ACTION_TYPE_BOOLEAN_INPUT, "jump", &jump), XR_SUCCESS);

    // The profile path is well formed, so it is refused as unknown and not as a format error.
    EXPECT_EQ(Suggest(instance, "/interaction_profiles/unknown/thing",
                      {{fire, "/user/hand/left/input/select/click"}}),
              XR_ERROR_PATH_UNSUPPORTED);
    // Here the profile is a known one, and the binding under /user/head is what gets refused.
    EXPECT_EQ(Suggest(instance, "/interaction_profiles/khr/simple_controller",
                      {{fire, "/user/head/input/trigger/click"}}),
              XR_ERROR_PATH_UNSUPPORTED);
    // A trigger path without a component binds a boolean through its /click entry.
    ASSERT_EQ(Suggest(instance, "/interaction_profiles/microsoft/xbox_controller",
                      {{fire, "/user/gamepad/input/thumbstick_left"},
                       {fire, "/user/gamepad/input/a/click"},
                       {aim, "/user/hand/right/input/aim/pose"}}),
              XR_SUCCESS);
    // A second profile, binding a different action. Its source must not turn up when the sources
    // of `fire` are listed below.
    ASSERT_EQ(Suggest(instance, "/interaction_profiles/khr/simple_controller",
                      {{jump, "/user/hand/right/input/select/click"}}),
              XR_SUCCESS);

    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    XrBoundSourcesForActionEnumerateInfo bound{XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO, nullptr, fire};
    std::uint32_t count = 0;
    // Suggesting bindings is not enough: until its set is attached to the session, an action has
    // no sources to list.
    EXPECT_EQ(xrEnumerateBoundSourcesForAction(app.session, &bound, 0, &count, nullptr),
              XR_ERROR_ACTIONSET_NOT_ATTACHED);
    XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO, nullptr, 1, &set};
    ASSERT_EQ(xrAttachSessionActionSets(app.session, &attach), XR_SUCCESS);
    // A session takes its action sets once; even the same set again is refused.
    EXPECT_EQ(xrAttachSessionActionSets(app.session, &attach), XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
    // The name is new to the set, so the refusal can only come from the set being attached.
    EXPECT_EQ(CreateAction(set, XR_ACTION_TYPE_BOOLEAN_INPUT, "late", &bad), XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
    EXPECT_EQ(Suggest(instance, "/interaction_profiles/khr/simple_controller",
                      {{jump, "/user/hand/left/input/select/click"}}),
              XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);

    // A capacity of zero asks only for the count, so no array is needed yet.
    ASSERT_EQ(xrEnumerateBoundSourcesForAction(app.session, &bound, 0, &count, nullptr), XR_SUCCESS);
    // Two, because only the gamepad suggestions name `fire`; those for `aim` and `jump` are left
    // out. It has to match the size of the array below.
    ASSERT_EQ(count, 2u);
    XrPath sources[2] = {};
    EXPECT_EQ(xrEnumerateBoundSourcesForAction(app.session, &bound, 1, &count, sources), XR_ERROR_SIZE_INSUFFICIENT);
    ASSERT_EQ(xrEnumerateBoundSourcesForAction(app.session, &bound, 2, &count, sources), XR_SUCCESS);
    // The suggestion listed thumbstick_left before a/click, so this order shows that the result is
    // sorted.
    EXPECT_EQ(sources[0], Path(instance, "/user/gamepad/input/a/click"));  // ascending text order
    EXPECT_EQ(sources[1], Path(instance, "/user/gamepad/input/thumbstick_left"));

    XrInteractionProfileState profile{XR_TYPE_INTERACTION_PROFILE_STATE};
    EXPECT_EQ(xrGetCurrentInteractionProfile(app.session, Path(instance, "/user/head"), &profile),
              XR_ERROR_PATH_UNSUPPORTED);
    // Only the result code is checked; which profile the state holds is not.
    ASSERT_EQ(xrGetCurrentInteractionProfile(app.session, Path(instance, "/user/gamepad"), &profile), XR_SUCCESS);
}

}  // namespace
}  // namespace openxr_test
