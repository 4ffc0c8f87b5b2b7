// The virtual controller and haptics through the loader: hands located as action spaces,
// moved by keys and the test animation, and haptic calls on a display without a game pad.
#include <openxr/openxr.h>

#include <cmath>
#include <cstdlib>

#include "platform/window/native_window.hpp"
#include "support/action_helpers.hpp"
#include "support/xr_environment.hpp"
#include "virtual_display.hpp"

namespace openxr_test {
namespace {

namespace win = vaxo::platform::window;

// A focused session with a pose action on both hands, its two hand spaces and a LOCAL space.
struct HandsApp {
    explicit HandsApp(const char* enable) {
        if (enable != nullptr) {
            setenv("XR_ENABLE_VIRTUAL_CONTROLLER", enable, 1);
        } else {
            unsetenv("XR_ENABLE_VIRTUAL_CONTROLLER");
        }
        app = std::make_unique<GlApplication>();
        instance = app->instance;
        left = Path(instance, "/user/hand/left");
        right = Path(instance, "/user/hand/right");
        set = CreateSet(instance, "hands", "Hands");
        aim = MakeAction(set, XR_ACTION_TYPE_POSE_INPUT, "aim", {left, right});
        EXPECT_EQ(app->CreateSession(), XR_SUCCESS);
        EXPECT_EQ(Attach(app->session, {set}), XR_SUCCESS);
        frame = BeginFocused(app->session);
        XrReferenceSpaceCreateInfo localInfo{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
        localInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
        localInfo.poseInReferenceSpace.orientation.w = 1.0f;
        EXPECT_EQ(xrCreateReferenceSpace(app->session, &localInfo, &local), XR_SUCCESS);
        leftSpace = HandSpace(left);
        rightSpace = HandSpace(right);
    }

    XrSpace HandSpace(XrPath hand, XrPosef offset = {{0, 0, 0, 1}, {0, 0, 0}}) {
        XrActionSpaceCreateInfo info{XR_TYPE_ACTION_SPACE_CREATE_INFO, nullptr, aim, hand, offset};
        XrSpace space = XR_NULL_HANDLE;
        EXPECT_EQ(xrCreateActionSpace(app->session, &info, &space), XR_SUCCESS);
        return space;
    }

    XrSpaceLocation Locate(XrSpace space, XrSpaceVelocity* velocity = nullptr) {
        XrSpaceLocation location{XR_TYPE_SPACE_LOCATION, velocity};
        EXPECT_EQ(xrLocateSpace(space, local, frame.predictedDisplayTime, &location), XR_SUCCESS);
        return location;
    }

    XrEnvironment environment;
    std::unique_ptr<GlApplication> app;
    XrInstance instance = XR_NULL_HANDLE;
    XrPath left = XR_NULL_PATH, right = XR_NULL_PATH;
    XrActionSet set = XR_NULL_HANDLE;
    XrAction aim = XR_NULL_HANDLE;
    XrFrameState frame{};
    XrSpace local = XR_NULL_HANDLE, leftSpace = XR_NULL_HANDLE, rightSpace = XR_NULL_HANDLE;
};

void ExpectPosition(const XrVector3f& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

constexpr XrSpaceLocationFlags kAllFlags = 15;

TEST(VirtualController, OnlyASingleOneEnablesIt) {
    for (const char* value : {static_cast<const char*>(nullptr), "0", "01", "1 ", "yes"}) {
        SCOPED_TRACE(value == nullptr ? "unset" : value);
        HandsApp t(value);
        XrSpaceVelocity velocity{XR_TYPE_SPACE_VELOCITY};
        const XrSpaceLocation location = t.Locate(t.leftSpace, &velocity);
        ExpectPosition(location.pose.position, 0, 0, 0);  // action spaces without hands: identity
        EXPECT_EQ(location.locationFlags, kAllFlags);
        EXPECT_EQ(velocity.velocityFlags, XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT);
    }
}

TEST(VirtualController, HandsStartBesideEachOtherAndFollowTheirKeys) {
    REQUIRE_VIRTUAL_DISPLAY(display);
    setenv("DISPLAY", display.c_str(), 1);
    HandsApp t("1");
    XrSpaceLocation location = t.Locate(t.leftSpace);
    EXPECT_EQ(location.locationFlags, kAllFlags);
    ExpectPosition(location.pose.position, -0.2f, 1.2f, -0.5f);
    ExpectPosition(t.Locate(t.rightSpace).pose.position, 0.2f, 1.2f, -0.5f);

    // An offset is applied in the hand's frame; another base space sees the hand from there.
    const XrSpace offsetSpace = t.HandSpace(t.left, {{0, 0, 0, 1}, {0.0f, 0.1f, 0.0f}});
    ExpectPosition(t.Locate(offsetSpace).pose.position, -0.2f, 1.3f, -0.5f);
    XrSpaceLocation fromRight{XR_TYPE_SPACE_LOCATION};
    ASSERT_EQ(xrLocateSpace(t.leftSpace, t.rightSpace, t.frame.predictedDisplayTime, &fromRight), XR_SUCCESS);
    EXPECT_EQ(fromRight.locationFlags, kAllFlags);

    // Every locate while a key is held moves the hand by 5 mm; Ctrl held stops the keys.
    ASSERT_TRUE(win::PressDesktopKey(display, 'D', true));
    t.Locate(t.leftSpace);
    location = t.Locate(t.leftSpace);
    ASSERT_TRUE(win::PressDesktopKey(display, 'D', false));
    ExpectPosition(location.pose.position, -0.19f, 1.2f, -0.5f);
    ASSERT_TRUE(win::PressDesktopKey(display, 'I', true));
    ExpectPosition(t.Locate(t.rightSpace).pose.position, 0.2f, 1.2f, -0.505f);
    ASSERT_TRUE(win::PressDesktopKey(display, win::kKeyLeftControl, true));
    ExpectPosition(t.Locate(t.rightSpace).pose.position, 0.2f, 1.2f, -0.505f);
    ASSERT_TRUE(win::PressDesktopKey(display, win::kKeyLeftControl, false));
    ASSERT_TRUE(win::PressDesktopKey(display, 'I', false));

    // F4 held: the hands are not located at all.
    ASSERT_TRUE(win::PressDesktopKey(display, win::kKeyF4, true));
    XrSpaceVelocity velocity{XR_TYPE_SPACE_VELOCITY};
    EXPECT_EQ(t.Locate(t.leftSpace, &velocity).locationFlags, 0u);
    EXPECT_EQ(velocity.velocityFlags, 0u);
    ASSERT_TRUE(win::PressDesktopKey(display, win::kKeyF4, false));

    // T toggles the first figure, a function of the display time.
    ASSERT_TRUE(win::PressDesktopKey(display, 'T', true));
    location = t.Locate(t.leftSpace, &velocity);
    ASSERT_TRUE(win::PressDesktopKey(display, 'T', false));
    const double s = static_cast<double>(t.frame.predictedDisplayTime) * 1e-9;
    ExpectPosition(location.pose.position, static_cast<float>(std::cos(8 * s) * 0.15 - 0.2),
                   static_cast<float>(std::sin(9 * s) * 0.15 + 1.2), static_cast<float>(std::cos(10 * s) * 0.15 - 0.5));
    EXPECT_NEAR(location.pose.orientation.w, std::cos(4 * s), 1e-5);
    EXPECT_NEAR(velocity.angularVelocity.x, 4.618802f, 1e-5f);
    EXPECT_NEAR(velocity.linearVelocity.y, 1.35 * std::cos(9 * s), 1e-4);
    // A locate sees the release; pressed again, the hand stays where the figure left it.
    const XrSpaceLocation moving = t.Locate(t.leftSpace);
    ASSERT_TRUE(win::PressDesktopKey(display, 'T', true));
    const XrSpaceLocation stopped = t.Locate(t.leftSpace);
    ASSERT_TRUE(win::PressDesktopKey(display, 'T', false));
    ExpectPosition(stopped.pose.position, moving.pose.position.x, moving.pose.position.y, moving.pose.position.z);
    EXPECT_EQ(stopped.pose.orientation.w, 1.0f);
}

TEST(VirtualController, HandButtonsReadTheSelectKey) {
    REQUIRE_VIRTUAL_DISPLAY(display);
    setenv("DISPLAY", display.c_str(), 1);
    HandsApp t("1");
    const XrActionSet buttons = CreateSet(t.instance, "buttons", "Buttons");
    ASSERT_EQ(xrDestroySession(t.app->session), XR_SUCCESS);  // a new session may attach a new set
    t.app->session = XR_NULL_HANDLE;
    const XrPath pad = Path(t.instance, "/user/gamepad");
    const XrAction press = MakeAction(buttons, XR_ACTION_TYPE_BOOLEAN_INPUT, "press", {t.left, pad});
    ASSERT_EQ(Suggest(t.instance, kSimple, {{press, "/user/hand/left/input/select/click"}}), XR_SUCCESS);
    ASSERT_EQ(t.app->CreateSession(), XR_SUCCESS);
    ASSERT_EQ(Attach(t.app->session, {buttons}), XR_SUCCESS);
    BeginFocused(t.app->session);
    ASSERT_TRUE(win::PressDesktopKey(display, win::kKeyF1, true));
    ASSERT_EQ(Sync(t.app->session, {{buttons, XR_NULL_PATH}}), XR_SUCCESS);
    ASSERT_TRUE(win::PressDesktopKey(display, win::kKeyF1, false));
    EXPECT_TRUE(BooleanState(t.app->session, press, t.left).currentState);
    EXPECT_FALSE(BooleanState(t.app->session, press, pad).currentState);  // the pad is no hand
    EXPECT_TRUE(BooleanState(t.app->session, press).currentState);
}

TEST(Haptics, VibrationActionsPassTheirChecks) {
    HandsApp t("1");
    ASSERT_EQ(xrDestroySession(t.app->session), XR_SUCCESS);
    t.app->session = XR_NULL_HANDLE;
    const XrActionSet output = CreateSet(t.instance, "output", "Output");
    const XrAction rumble = MakeAction(output, XR_ACTION_TYPE_VIBRATION_OUTPUT, "rumble", {t.left, t.right});
    const XrAction buzz = MakeAction(output, XR_ACTION_TYPE_VIBRATION_OUTPUT, "buzz");
    const XrAction notOutput = MakeAction(output, XR_ACTION_TYPE_BOOLEAN_INPUT, "button");
    const XrActionSet loose = CreateSet(t.instance, "loose", "Loose");
    const XrAction unattached = MakeAction(loose, XR_ACTION_TYPE_VIBRATION_OUTPUT, "unattached");
    ASSERT_EQ(Suggest(t.instance, kSimple,
                      {{rumble, "/user/hand/left/output/haptic"}, {buzz, "/user/gamepad/output/haptic_left"}}),
              XR_SUCCESS);
    ASSERT_EQ(t.app->CreateSession(), XR_SUCCESS);
    const XrSession session = t.app->session;
    ASSERT_EQ(Attach(session, {output}), XR_SUCCESS);
    XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
    vibration.amplitude = 0.5f;
    vibration.duration = XR_MIN_HAPTIC_DURATION;
    const auto* feedback = reinterpret_cast<const XrHapticBaseHeader*>(&vibration);
    const XrHapticActionInfo onLeft{XR_TYPE_HAPTIC_ACTION_INFO, nullptr, rumble, t.left};
    EXPECT_EQ(xrApplyHapticFeedback(session, &onLeft, feedback), XR_SESSION_NOT_FOCUSED);
    BeginFocused(session);

    struct Case {
        const char* name;
        XrHapticActionInfo info;
        XrResult expected;
    };
    const Case cases[] = {
        {"hand without a game pad", onLeft, XR_SUCCESS},
        {"whole action", {XR_TYPE_HAPTIC_ACTION_INFO, nullptr, rumble, XR_NULL_PATH}, XR_SUCCESS},
        {"game-pad binding, no pad", {XR_TYPE_HAPTIC_ACTION_INFO, nullptr, buzz, XR_NULL_PATH}, XR_SUCCESS},
        {"hand the action lacks", {XR_TYPE_HAPTIC_ACTION_INFO, nullptr, buzz, t.left}, XR_ERROR_PATH_UNSUPPORTED},
        {"no path at all", {XR_TYPE_HAPTIC_ACTION_INFO, nullptr, rumble, 99999}, XR_ERROR_PATH_INVALID},
        {"input action", {XR_TYPE_HAPTIC_ACTION_INFO, nullptr, notOutput, XR_NULL_PATH}, XR_ERROR_ACTION_TYPE_MISMATCH},
        {"set not attached", {XR_TYPE_HAPTIC_ACTION_INFO, nullptr, unattached, XR_NULL_PATH},
         XR_ERROR_ACTIONSET_NOT_ATTACHED},
        {"made-up action", {XR_TYPE_HAPTIC_ACTION_INFO, nullptr, reinterpret_cast<XrAction>(std::uintptr_t{0x77}),
                            XR_NULL_PATH}, XR_ERROR_HANDLE_INVALID},
        {"wrong record", {XR_TYPE_ACTION_STATE_GET_INFO, nullptr, rumble, XR_NULL_PATH}, XR_ERROR_VALIDATION_FAILURE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xrApplyHapticFeedback(session, &c.info, feedback), c.expected) << c.name;
        EXPECT_EQ(xrStopHapticFeedback(session, &c.info), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace openxr_test
