// What an application pays per frame for its input on a focused Deviceless session: one
// xrSyncActions and four state reads (boolean, float, vector2f, pose), beside the bare cost of
// one call through the loader into the runtime (xrGetCurrentInteractionProfile). Without
// $DISPLAY no key is read; with one, every sync asks the X server for the keyboard.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "support/action_helpers.hpp"
#include "support/xr_environment.hpp"

namespace {

using namespace openxr_test;

// One focused session with its action set, kept for the whole run. Members are destroyed in
// reverse order, so the application goes before the environment it was created in, and the
// destructor's body asks the session to end before either.
struct FocusedInput {
    FocusedInput() {
        // The loader reads this variable to find the runtime, so it has to be set before the
        // application creates its instance.
        setenv("XR_RUNTIME_JSON", OPENXR_RUNTIME_MANIFEST, 1);
        environment = std::make_unique<XrEnvironment>("Deviceless", 100);
        app = std::make_unique<GlApplication>();
        const XrInstance instance = app->instance;
        set = CreateSet(instance, "gameplay", "Gameplay");
        const XrPath left = Path(instance, "/user/hand/left"), right = Path(instance, "/user/hand/right");
        // Only this action is given the two hands as subaction paths, so its state can be asked
        // for one hand; the other three are queried with XR_NULL_PATH.
        fire = MakeAction(set, XR_ACTION_TYPE_BOOLEAN_INPUT, "fire", {left, right});
        squeeze = MakeAction(set, XR_ACTION_TYPE_FLOAT_INPUT, "squeeze");
        move = MakeAction(set, XR_ACTION_TYPE_VECTOR2F_INPUT, "move");
        aim = MakeAction(set, XR_ACTION_TYPE_POSE_INPUT, "aim");
        // Bindings must be suggested before the set is attached, because OpenXR refuses new
        // suggestions afterwards.
        Suggest(instance, "/interaction_profiles/khr/simple_controller",
                {{fire, "/user/hand/left/input/select/click"},
                 {fire, "/user/hand/right/input/select/click"},
                 {squeeze, "/user/hand/right/input/menu/click"},
                 {move, "/user/hand/left/input/thumbstick"},
                 {aim, "/user/hand/right/input/aim/pose"}});
        app->CreateSession();
        Attach(app->session, {set});
        BeginFocused(app->session);
        hand = right;
        // The exact comparison matters: xrSyncActions reports an unfocused session as
        // XR_SESSION_NOT_FOCUSED, which is also a success code, so a mere check for failure would
        // let it pass.
        focused = Sync(app->session, {{set, XR_NULL_PATH}}) == XR_SUCCESS;
    }
    ~FocusedInput() {
        xrRequestExitSession(app->session);
        xrEndSession(app->session);
    }

    std::unique_ptr<XrEnvironment> environment;
    std::unique_ptr<GlApplication> app;
    XrActionSet set = XR_NULL_HANDLE;
    XrAction fire = XR_NULL_HANDLE, squeeze = XR_NULL_HANDLE, move = XR_NULL_HANDLE, aim = XR_NULL_HANDLE;
    XrPath hand = XR_NULL_PATH;
    bool focused = false;
};

FocusedInput& Input() {
    // Created by whichever benchmark runs first and reused by the other, so session setup happens
    // once and outside the timed loops.
    static FocusedInput input;
    return input;
}

void BM_SyncAndReadFourStates(benchmark::State& state) {
    FocusedInput& input = Input();
    if (!input.focused) return state.SkipWithError("the session did not become focused");
    const XrActiveActionSet active{input.set, XR_NULL_PATH};
    // Holds a pointer to `active`, which must therefore stay alive as long as the loop uses this
    // structure.
    const XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO, nullptr, 1, &active};
    // Restricts the read to the right hand, while the three queries below do not filter by hand.
    const XrActionStateGetInfo fire{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, input.fire, input.hand};
    const XrActionStateGetInfo squeeze{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, input.squeeze, XR_NULL_PATH};
    const XrActionStateGetInfo move{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, input.move, XR_NULL_PATH};
    const XrActionStateGetInfo aim{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, input.aim, XR_NULL_PATH};
    XrActionStateBoolean b{XR_TYPE_ACTION_STATE_BOOLEAN};
    XrActionStateFloat f{XR_TYPE_ACTION_STATE_FLOAT};
    XrActionStateVector2f v{XR_TYPE_ACTION_STATE_VECTOR2F};
    XrActionStatePose p{XR_TYPE_ACTION_STATE_POSE};
    for (auto _ : state) {
        // The sync comes first because the state reads return what the latest sync captured;
        // without it they would keep repeating old values.
        benchmark::DoNotOptimize(xrSyncActions(input.app->session, &sync));
        benchmark::DoNotOptimize(xrGetActionStateBoolean(input.app->session, &fire, &b));
        benchmark::DoNotOptimize(xrGetActionStateFloat(input.app->session, &squeeze, &f));
        benchmark::DoNotOptimize(xrGetActionStateVector2f(input.app->session, &move, &v));
        benchmark::DoNotOptimize(xrGetActionStatePose(input.app->session, &aim, &p));
    }
}
BENCHMARK(BM_SyncAndReadFourStates);

// The baseline: the loader's dispatch and the runtime's entry thunk around a call that only
// copies a path.
void BM_BareLoaderCall(benchmark::State& state) {
    FocusedInput& input = Input();
    // Makes the same focus check as BM_SyncAndReadFourStates, so both figures come from a session
    // in the same state and can be set against each other.
    if (!input.focused) return state.SkipWithError("the session did not become focused");
    XrInteractionProfileState profile{XR_TYPE_INTERACTION_PROFILE_STATE};
    for (auto _ : state) {
        benchmark::DoNotOptimize(xrGetCurrentInteractionProfile(input.app->session, input.hand, &profile));
    }
}
BENCHMARK(BM_BareLoaderCall);

}  // namespace
