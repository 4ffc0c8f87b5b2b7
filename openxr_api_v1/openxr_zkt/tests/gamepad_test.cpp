// The game pad through the loader: Xbox-controller bindings read a simulated pad, and haptic
// output runs and stops its rumble motors.
#include <openxr/openxr.h>

#include <string>

#include "openxr_zkt/rumble.hpp"
#include "platform/os/process.hpp"
#include "platform/simulated/simulated_game_pads.hpp"
#include "support/action_helpers.hpp"
#include "support/xr_environment.hpp"

namespace openxr_test {
namespace {

namespace platform = vaxo::platform;
using namespace std::chrono_literals;

// A focused Deviceless session with simulated pads, none connected yet.
struct PadApp {
    // Members are built in this order and destroyed in reverse, so the pads exist before the
    // environment and the application and outlive both. The process id in the name keeps test
    // processes that run at the same time apart.
    platform::SimulatedGamePads pads{"xr-pads-" + std::to_string(platform::currentProcessId())};
    XrEnvironment environment;
    GlApplication app;
    // Copied from app, and used in turn to create the set, so these three members must stay in
    // this order.
    XrInstance instance = app.instance;
    XrActionSet set = CreateSet(instance, "pad", "Pad");

    // Call it once, after every action has been created: OpenXR refuses new binding suggestions
    // and new actions for a set once that set is attached. The return type is void because
    // ASSERT_EQ needs it.
    void Start(const std::vector<std::pair<XrAction, const char*>>& bindings) {
        ASSERT_EQ(Suggest(instance, kXbox, bindings), XR_SUCCESS);
        ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
        ASSERT_EQ(Attach(app.session, {set}), XR_SUCCESS);
        BeginFocused(app.session);
    }
    // Action states stand still between syncs, so a change of the pad shows only after this call.
    // The qualified name is needed because the member hides the helper; the null path takes in all
    // subaction paths.
    XrResult Sync() { return openxr_test::Sync(app.session, {{set, XR_NULL_PATH}}); }
};

XrActionStateVector2f VectorState(XrSession session, XrAction action) {
    const XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, action, XR_NULL_PATH};
    XrActionStateVector2f state{XR_TYPE_ACTION_STATE_VECTOR2F};
    // EXPECT and not ASSERT, whose bare return does not compile in a function that returns a
    // value.
    EXPECT_EQ(xrGetActionStateVector2f(session, &get, &state), XR_SUCCESS);
    return state;
}

TEST(GamePad, XboxBindingsReadTheFirstConnectedPad) {
    PadApp t;
    const XrAction a = MakeAction(t.set, XR_ACTION_TYPE_BOOLEAN_INPUT, "a");
    // Bound to the same analog path as the float action below, so the runtime has to turn the
    // trigger's value into a boolean.
    const XrAction triggerPressed = MakeAction(t.set, XR_ACTION_TYPE_BOOLEAN_INPUT, "trigger_pressed");
    const XrAction trigger = MakeAction(t.set, XR_ACTION_TYPE_FLOAT_INPUT, "trigger");
    const XrAction stickX = MakeAction(t.set, XR_ACTION_TYPE_FLOAT_INPUT, "stick_x");
    // The reverse conversion: a click read as a float gives 0 or 1.
    const XrAction dpad = MakeAction(t.set, XR_ACTION_TYPE_FLOAT_INPUT, "dpad");
    const XrAction stick = MakeAction(t.set, XR_ACTION_TYPE_VECTOR2F_INPUT, "stick");
    t.Start({{a, "/user/gamepad/input/a/click"},
             {triggerPressed, "/user/gamepad/input/trigger_left/value"},
             {trigger, "/user/gamepad/input/trigger_left/value"},
             {stickX, "/user/gamepad/input/thumbstick_left/x"},
             {dpad, "/user/gamepad/input/dpad_left/click"},
             {stick, "/user/gamepad/input/thumbstick_right"}});
    const XrSession session = t.app.session;

    // The right stick's dead zone is 8689 counts, the left one's 7849. What lies beyond is
    // stretched to the full range: 16384 on the right gives (16384 - 8689) / (32767 - 8689), about
    // 0.32, and 7850 on the left gives 1 / 24918, about 0.00004, still well above the 1e-6
    // tolerance.
    const float deadRight = 8689 / 32767.0f;
    const struct {
        const char* name;
        // Filled by position: the buttons come first, the left trigger second, the left stick's x
        // fourth and the right stick's y seventh.
        platform::GamePadState pad;
        bool a, triggerPressed;
        // The trigger is cut off below 30 but not stretched: 30 reads as 30 / 255, about 0.118. A
        // stick at -32768 must be limited to -1, since plain scaling would give about -1.00004 and
        // miss the tolerance.
        float trigger, stickX, dpad;
        XrVector2f stick;
    } cases[] = {
        {"at rest", {}, false, false, 0.0f, 0.0f, 0.0f, {0, 0}},
        {"A and d-pad left", {platform::kPadA | platform::kPadDpadLeft}, true, false, 0.0f, 0.0f, 1.0f, {0, 0}},
        {"B is not A", {platform::kPadB}, false, false, 0.0f, 0.0f, 0.0f, {0, 0}},
        {"trigger below 30", {0, 29}, false, false, 0.0f, 0.0f, 0.0f, {0, 0}},
        {"trigger from 30", {0, 30}, false, true, 30 / 255.0f, 0.0f, 0.0f, {0, 0}},
        {"trigger fully in", {0, 255, 0}, false, true, 1.0f, 0.0f, 0.0f, {0, 0}},
        {"left stick inside the dead zone", {0, 0, 0, 7848}, false, false, 0.0f, 0.0f, 0.0f, {0, 0}},
        {"left stick just past the dead zone", {0, 0, 0, 7850}, false, false, 0.0f,
         (7850 / 32767.0f - 7849 / 32767.0f) / (1 - 7849 / 32767.0f), 0.0f, {0, 0}},
        {"left stick fully right", {0, 0, 0, 32767}, false, false, 0.0f, 1.0f, 0.0f, {0, 0}},
        {"left stick fully left", {0, 0, 0, -32768}, false, false, 0.0f, -1.0f, 0.0f, {0, 0}},
        {"right stick up", {0, 0, 0, 0, 0, 0, 16384}, false, false, 0.0f, 0.0f, 0.0f,
         {0, (16384 / 32767.0f - deadRight) / (1 - deadRight)}},
    };
    t.pads.connect(1, true);  // only the second user index: still the first connected pad
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row replaces the whole state, so nothing held in the row before carries over.
        t.pads.setState(1, c.pad);
        ASSERT_EQ(t.Sync(), XR_SUCCESS);
        EXPECT_EQ(bool(BooleanState(session, a).currentState), c.a);
        EXPECT_EQ(bool(BooleanState(session, triggerPressed).currentState), c.triggerPressed);
        EXPECT_NEAR(FloatState(session, trigger).currentState, c.trigger, 1e-6f);
        EXPECT_NEAR(FloatState(session, stickX).currentState, c.stickX, 1e-6f);
        EXPECT_NEAR(FloatState(session, dpad).currentState, c.dpad, 1e-6f);
        const XrActionStateVector2f v = VectorState(session, stick);
        EXPECT_NEAR(v.currentState.x, c.stick.x, 1e-6f);
        EXPECT_NEAR(v.currentState.y, c.stick.y, 1e-6f);
    }

    // A press is a change from one sync to the next; unplugged, the bindings read the keyboard.
    t.pads.setState(1, {});
    // Records A as released, so that the next sync sees a change and not a button that was already
    // down.
    ASSERT_EQ(t.Sync(), XR_SUCCESS);
    t.pads.setState(1, {platform::kPadA});
    ASSERT_EQ(t.Sync(), XR_SUCCESS);
    const XrActionStateBoolean pressed = BooleanState(session, a);
    EXPECT_TRUE(pressed.changedSinceLastSync);
    EXPECT_GT(pressed.lastChangeTime, 0);
    // A is not released first: the false value below has to come from the pad being gone.
    t.pads.connect(1, false);
    ASSERT_EQ(t.Sync(), XR_SUCCESS);
    EXPECT_FALSE(BooleanState(session, a).currentState);
    EXPECT_TRUE(BooleanState(session, a).isActive);
}

// Holds copies of the handles, so build it after the session exists and do not use it once the
// session is destroyed.
struct HapticCall {
    XrSession session;
    XrAction action;

    XrResult Apply(float amplitude, XrDuration duration) const {
        XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
        vibration.amplitude = amplitude;
        vibration.duration = duration;
        vibration.frequency = XR_FREQUENCY_UNSPECIFIED;
        const XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO, nullptr, action, XR_NULL_PATH};
        return xrApplyHapticFeedback(session, &info, reinterpret_cast<const XrHapticBaseHeader*>(&vibration));
    }
    XrResult Stop() const {
        const XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO, nullptr, action, XR_NULL_PATH};
        return xrStopHapticFeedback(session, &info);
    }
};

// A request is held for its whole time, however long; XR_INFINITE_DURATION until it is stopped.
TEST(GamePad, RumbleRequestsLastTheirWholeTimeOrUntilStopped) {
    using vaxo::openxr::HapticRequest;
    using vaxo::openxr::Rumble;
    // Durations are in nanoseconds: 3 s and 5000 s must come back unshortened.
    // XR_MIN_HAPTIC_DURATION is a negative marker, not a length, and is replaced by kShortest.
    // Amplitude 0 holds nothing, even when the request is endless.
    const struct {
        float amplitude;
        XrDuration duration;
        std::int64_t held;
    } cases[] = {
        {0.5f, XR_MIN_HAPTIC_DURATION, Rumble::kShortest.count()},
        {0.5f, 3'000'000'000, 3'000'000'000},
        {0.5f, 5'000'000'000'000, 5'000'000'000'000},
        {0.5f, XR_INFINITE_DURATION, HapticRequest::kUntilStopped},
        {0.0f, XR_INFINITE_DURATION, 0},
    };
    for (const auto& c : cases) {
        const HapticRequest request = Rumble::RequestFor(c.amplitude, c.duration, 2);
        EXPECT_EQ(request.duration, c.held) << c.duration;
        EXPECT_EQ(request.controllerIndex, 2);
    }
}

TEST(GamePad, HapticsRunTheRumbleForTheirTimeAndStopOnRequest) {
    PadApp t;
    const XrAction buzz = MakeAction(t.set, XR_ACTION_TYPE_VIBRATION_OUTPUT, "buzz");
    t.Start({{buzz, "/user/gamepad/output/haptic_left"}});
    const HapticCall haptic{t.app.session, buzz};

    // No pad: the call succeeds and nothing runs.
    ASSERT_EQ(haptic.Apply(1.0f, XR_MIN_HAPTIC_DURATION), XR_SUCCESS);
    t.pads.connect(0, true);
    // Still no write: the request made without a pad is not kept for one that connects later.
    EXPECT_EQ(t.pads.vibrationWrites(0), 0u);

    // The whole action (no subaction path) drives the right, high-frequency motor; the
    // shortest request lasts 125 ms and then the motor stops by itself.
    ASSERT_EQ(haptic.Apply(0.5f, XR_MIN_HAPTIC_DURATION), XR_SUCCESS);
    // Counts writes instead of polling the speed, because the short run may be over before the
    // poll looks. The first write starts the motor, the second stops it.
    ASSERT_TRUE(waitUntil(2s, [&] { return t.pads.vibrationWrites(0) >= 1; }));
    // Read the speed before the count. If the count is still below 2 afterwards, the speed was
    // taken while the motor ran; the other way round, the stop could fall between the two reads.
    const platform::GamePadVibration running = t.pads.vibration(0);
    const bool stoppedAlready = t.pads.vibrationWrites(0) >= 2;
    if (!stoppedAlready) {
        EXPECT_EQ(running.leftMotorSpeed, 0);
        // 0.5 * 65535 is 32767.5, cut to 32767.
        EXPECT_EQ(running.rightMotorSpeed, 32767);
    }
    ASSERT_TRUE(waitUntil(2s, [&] { return t.pads.vibrationWrites(0) >= 2; }));
    EXPECT_EQ(t.pads.vibration(0).rightMotorSpeed, 0);

    // An endless request is held until it is stopped, and an amplitude above 1 is full speed.
    ASSERT_EQ(haptic.Apply(3.0f, XR_INFINITE_DURATION), XR_SUCCESS);
    // The count runs on from the first request: start, stop, and now the third write.
    ASSERT_TRUE(waitUntil(2s, [&] { return t.pads.vibrationWrites(0) >= 3; }));
    EXPECT_EQ(t.pads.vibration(0).rightMotorSpeed, 65535);
    // More than twice the shortest run of 125 ms, so a request wrongly given that length would
    // have stopped by now.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(t.pads.vibration(0).rightMotorSpeed, 65535);
    ASSERT_EQ(haptic.Stop(), XR_SUCCESS);
    // Read without waiting: the motor must already be off when the stop call returns.
    EXPECT_EQ(t.pads.vibration(0).rightMotorSpeed, 0);

    // Ending the session stops a rumble that is still running.
    ASSERT_EQ(haptic.Apply(1.0f, XR_INFINITE_DURATION), XR_SUCCESS);
    // Polling the speed is enough here, as an endless request cannot finish between two looks.
    ASSERT_TRUE(waitUntil(2s, [&] { return t.pads.vibration(0).rightMotorSpeed == 65535; }));
    ASSERT_EQ(xrDestroySession(t.app.session), XR_SUCCESS);
    // The handle is dead now; clearing it leaves app nothing to destroy a second time.
    t.app.session = XR_NULL_HANDLE;
    EXPECT_EQ(t.pads.vibration(0).rightMotorSpeed, 0);
    EXPECT_EQ(t.pads.vibration(0).leftMotorSpeed, 0);
}

}  // namespace
}  // namespace openxr_test
