// Object lifetimes and handle checks through the loader: a session takes everything made from it
// along when it goes, while the application's graphics binding still holds; an instance takes
// its sessions, action sets and actions; and every handle argument names a live object or the
// call answers XR_ERROR_HANDLE_INVALID.
#include <epoxy/gl.h>
#include <openxr/openxr.h>

#include <cmath>
#include <functional>
#include <vector>

#include "support/action_helpers.hpp"
#include "support/xr_environment.hpp"
#include "virtual_display.hpp"

namespace openxr_test {
namespace {

XrSwapchainCreateInfo ColourSwapchain(std::int64_t format = GL_RGBA8) {
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
    info.format = format;
    info.sampleCount = info.faceCount = info.arraySize = info.mipCount = 1;
    info.width = info.height = 32;
    return info;
}

XrSpace LocalSpace(XrSession session, XrQuaternionf orientation = {0, 0, 0, 1}, XrResult expected = XR_SUCCESS) {
    const XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO, nullptr, XR_REFERENCE_SPACE_TYPE_LOCAL,
                                          {orientation, {0, 0, 0}}};
    XrSpace space = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateReferenceSpace(session, &info, &space), expected);
    return space;
}

XrSpace HandSpace(XrSession session, XrAction action, XrResult expected = XR_SUCCESS) {
    XrActionSpaceCreateInfo info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
    info.action = action;
    info.poseInActionSpace.orientation.w = 1.0f;
    XrSpace space = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateActionSpace(session, &info, &space), expected);
    return space;
}

// The common order of a windowed application's exit: the session, then its X display, then the
// instance. The runtime must have let go of the display and the GL objects by then; a swapchain
// left behind would be released on the closed display at xrDestroyInstance.
TEST(Lifetime, AnXlibApplicationClosesItsDisplayBetweenSessionAndInstance) {
    REQUIRE_VIRTUAL_DISPLAY(display);
    XrEnvironment environment;
    GlApplication app(display);
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    const XrActionSet set = CreateSet(app.instance, "teardown", "Teardown");
    const XrAction pose = MakeAction(set, XR_ACTION_TYPE_POSE_INPUT, "hand");
    std::vector<XrSwapchain> swapchains(3, XR_NULL_HANDLE);
    for (XrSwapchain& swapchain : swapchains) {
        const XrSwapchainCreateInfo info = ColourSwapchain();
        ASSERT_EQ(xrCreateSwapchain(app.session, &info, &swapchain), XR_SUCCESS);
    }
    // A format the runtime cannot make is refused and leaves nothing behind.
    const XrSwapchainCreateInfo refusedInfo = ColourSwapchain(GL_RGB565);
    XrSwapchain refused = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateSwapchain(app.session, &refusedInfo, &refused), XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED);
    std::uint32_t index = 0;
    ASSERT_EQ(xrAcquireSwapchainImage(swapchains[1], nullptr, &index), XR_SUCCESS);
    const XrSpace local = LocalSpace(app.session);
    const XrSpace hand = HandSpace(app.session, pose);

    ASSERT_EQ(xrDestroySession(app.session), XR_SUCCESS);
    app.session = XR_NULL_HANDLE;
    // Everything made from the session went with it.
    for (const XrSwapchain swapchain : swapchains) {
        std::uint32_t count = 0;
        EXPECT_EQ(xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr), XR_ERROR_HANDLE_INVALID);
        EXPECT_EQ(xrDestroySwapchain(swapchain), XR_ERROR_HANDLE_INVALID);
    }
    for (const XrSpace space : {local, hand}) EXPECT_EQ(xrDestroySpace(space), XR_ERROR_HANDLE_INVALID);

    app.glx.reset();
    app.window.reset();  // closes the application's X display
    ASSERT_EQ(xrDestroyInstance(app.instance), XR_SUCCESS);
    app.instance = XR_NULL_HANDLE;

    // The instance took its action set and action along: a later instance knows neither.
    XrInstance next = XR_NULL_HANDLE;
    ASSERT_EQ(CreateInstance(&next), XR_SUCCESS);
    EXPECT_EQ(xrDestroyAction(pose), XR_ERROR_HANDLE_INVALID);
    EXPECT_EQ(xrDestroyActionSet(set), XR_ERROR_HANDLE_INVALID);
    EXPECT_EQ(xrDestroyInstance(next), XR_SUCCESS);
}

// Handles of every type, made up or stale, in the calls that take them.
TEST(Lifetime, EveryHandleArgumentNamesALiveObject) {
    XrEnvironment environment;
    GlApplication app;
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    const XrActionSet set = CreateSet(app.instance, "gone", "Gone");
    const XrAction gone = MakeAction(set, XR_ACTION_TYPE_BOOLEAN_INPUT, "press");
    ASSERT_EQ(xrDestroyAction(gone), XR_SUCCESS);
    const XrSpace staleSpace = LocalSpace(app.session);
    ASSERT_EQ(xrDestroySpace(staleSpace), XR_SUCCESS);
    const XrSpace local = LocalSpace(app.session);
    const XrSwapchainCreateInfo info = ColourSwapchain();
    XrSwapchain staleSwapchain = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &staleSwapchain), XR_SUCCESS);
    ASSERT_EQ(xrDestroySwapchain(staleSwapchain), XR_SUCCESS);

    const auto badInstance = reinterpret_cast<XrInstance>(std::uintptr_t{0xdead0001});
    const auto badSession = reinterpret_cast<XrSession>(std::uintptr_t{0xdead0002});
    const auto badSet = reinterpret_cast<XrActionSet>(std::uintptr_t{0xdead0003});
    char text[XR_MAX_RESULT_STRING_SIZE];
    XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
    const XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, gone, XR_NULL_PATH};
    XrActionStateBoolean boolean{XR_TYPE_ACTION_STATE_BOOLEAN};
    XrActionStatePose poseState{XR_TYPE_ACTION_STATE_POSE};
    const XrActiveActionSet active{set, XR_NULL_PATH};
    const XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO, nullptr, 1, &active};
    const XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO, nullptr, 1, &set};
    const XrHapticActionInfo haptic{XR_TYPE_HAPTIC_ACTION_INFO, nullptr, gone, XR_NULL_PATH};
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    std::uint32_t count = 0, index = 0;
    XrAction action = XR_NULL_HANDLE;
    const struct {
        const char* call;
        std::function<XrResult()> run;
    } cases[] = {
        {"xrResultToString, made-up instance", [&] { return xrResultToString(badInstance, XR_SUCCESS, text); }},
        {"xrStructureTypeToString, null instance",
         [&] { return xrStructureTypeToString(XR_NULL_HANDLE, XR_TYPE_VIEW, text); }},
        {"xrPollEvent, made-up instance", [&] { return xrPollEvent(badInstance, &event); }},
        {"xrAttachSessionActionSets, made-up session", [&] { return xrAttachSessionActionSets(badSession, &attach); }},
        {"xrSyncActions, made-up session", [&] { return xrSyncActions(badSession, &sync); }},
        {"xrGetActionStateBoolean, made-up session",
         [&] { return xrGetActionStateBoolean(badSession, &get, &boolean); }},
        {"xrGetActionStatePose, null session",
         [&] { return xrGetActionStatePose(XR_NULL_HANDLE, &get, &poseState); }},
        {"xrStopHapticFeedback, made-up session", [&] { return xrStopHapticFeedback(badSession, &haptic); }},
        {"xrCreateAction, made-up set",
         [&] { return CreateAction(badSet, XR_ACTION_TYPE_BOOLEAN_INPUT, "other", &action); }},
        {"xrDestroyAction, destroyed action", [&] { return xrDestroyAction(gone); }},
        {"xrDestroyActionSet, made-up set", [&] { return xrDestroyActionSet(badSet); }},
        {"xrLocateSpace, destroyed space", [&] { return xrLocateSpace(staleSpace, local, 1, &location); }},
        {"xrLocateSpace, destroyed base", [&] { return xrLocateSpace(local, staleSpace, 1, &location); }},
        {"xrAcquireSwapchainImage, destroyed swapchain",
         [&] { return xrAcquireSwapchainImage(staleSwapchain, nullptr, &index); }},
        {"xrEnumerateSwapchainImages, destroyed swapchain",
         [&] { return xrEnumerateSwapchainImages(staleSwapchain, 0, &count, nullptr); }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.run(), XR_ERROR_HANDLE_INVALID) << c.call;

    // A new swapchain never takes the handle of a destroyed one.
    XrSwapchain fresh = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &fresh), XR_SUCCESS);
    EXPECT_NE(fresh, staleSwapchain);
    EXPECT_NE(LocalSpace(app.session), staleSpace);
}

// A session's handle names that session alone: the next session, and a session of a later
// instance, get handles of their own, although their native session may sit at the same address.
TEST(Lifetime, ADestroyedSessionsHandleIsRefusedEvenWhenANewSessionTakesItsPlace) {
    XrEnvironment environment;
    std::vector<XrSession> gone;
    {
        GlApplication earlier;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(earlier.CreateSession(), XR_SUCCESS);
            gone.push_back(earlier.session);
            ASSERT_EQ(xrDestroySession(earlier.session), XR_SUCCESS);
            earlier.session = XR_NULL_HANDLE;
        }
        ASSERT_EQ(earlier.CreateSession(), XR_SUCCESS);
        gone.push_back(earlier.session);
    }  // the instance goes with its last session
    GlApplication app;
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    for (const XrSession stale : gone) EXPECT_NE(app.session, stale);

    const XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
    const XrReferenceSpaceCreateInfo local{XR_TYPE_REFERENCE_SPACE_CREATE_INFO, nullptr, XR_REFERENCE_SPACE_TYPE_LOCAL,
                                           {{0, 0, 0, 1}, {0, 0, 0}}};
    const XrSwapchainCreateInfo colour = ColourSwapchain();
    XrSpace space = XR_NULL_HANDLE;
    XrSwapchain swapchain = XR_NULL_HANDLE;
    XrFrameState frame{XR_TYPE_FRAME_STATE};
    std::uint32_t count = 0;
    const struct {
        const char* call;
        std::function<XrResult(XrSession)> run;
    } calls[] = {
        {"xrBeginSession", [&](XrSession s) { return xrBeginSession(s, &begin); }},
        {"xrEnumerateReferenceSpaces", [&](XrSession s) { return xrEnumerateReferenceSpaces(s, 0, &count, nullptr); }},
        {"xrCreateReferenceSpace", [&](XrSession s) { return xrCreateReferenceSpace(s, &local, &space); }},
        {"xrCreateSwapchain", [&](XrSession s) { return xrCreateSwapchain(s, &colour, &swapchain); }},
        {"xrWaitFrame", [&](XrSession s) { return xrWaitFrame(s, nullptr, &frame); }},
        {"xrRequestExitSession", [&](XrSession s) { return xrRequestExitSession(s); }},
        {"xrDestroySession", [&](XrSession s) { return xrDestroySession(s); }},
    };
    for (const XrSession stale : gone) {
        for (const auto& c : calls) EXPECT_EQ(c.run(stale), XR_ERROR_HANDLE_INVALID) << c.call << " " << stale;
    }
    // The live session is untouched by all that, and its events carry its own handle.
    EXPECT_EQ(xrEnumerateReferenceSpaces(app.session, 0, &count, nullptr), XR_SUCCESS);
    XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
    ASSERT_EQ(xrPollEvent(app.instance, &event), XR_SUCCESS);
    ASSERT_EQ(event.type, XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED);
    EXPECT_EQ(reinterpret_cast<const XrEventDataSessionStateChanged&>(event).session, app.session);
}

// Poses OpenXR takes and refuses, an action space only of a pose action, and views located
// against an action space.
TEST(Validation, PosesActionSpacesAndViewsFollowOpenXr) {
    XrEnvironment environment;
    GlApplication app;
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    const struct {
        XrQuaternionf orientation;
        XrResult expected;
    } poses[] = {
        {{0, 1, 0, 0}, XR_SUCCESS},  // half a turn about the vertical
        {{0.5f, 0.5f, 0.5f, 0.5f}, XR_SUCCESS},
        {{0, 0, 0, 5}, XR_ERROR_POSE_INVALID},  // not normalised
        {{0, 0, 0, 0}, XR_ERROR_POSE_INVALID},
        {{0, 0, 0, NAN}, XR_ERROR_POSE_INVALID},
    };
    for (const auto& p : poses) {
        LocalSpace(app.session, p.orientation, p.expected);
    }

    const XrActionSet set = CreateSet(app.instance, "hands", "Hands");
    const XrAction press = MakeAction(set, XR_ACTION_TYPE_BOOLEAN_INPUT, "press");
    const XrAction aim = MakeAction(set, XR_ACTION_TYPE_POSE_INPUT, "aim");
    HandSpace(app.session, press, XR_ERROR_ACTION_TYPE_MISMATCH);
    const XrSpace hand = HandSpace(app.session, aim);

    const XrFrameState frame = BeginFocused(app.session);
    XrViewState state{XR_TYPE_VIEW_STATE};
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    const XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                  frame.predictedDisplayTime, hand};
    std::uint32_t count = 0;
    // Before and after the native session runs: a tracked pose is always also a valid one. trackd
    // may take long to come up on a loaded machine under the sanitizers.
    const bool located = waitUntil(std::chrono::seconds(90), [&] {
        EXPECT_EQ(xrLocateViews(app.session, &locate, &state, 2, &count, views), XR_SUCCESS);
        const XrViewStateFlags flags = state.viewStateFlags;
        EXPECT_FALSE((flags & XR_VIEW_STATE_ORIENTATION_TRACKED_BIT) && !(flags & XR_VIEW_STATE_ORIENTATION_VALID_BIT));
        EXPECT_FALSE((flags & XR_VIEW_STATE_POSITION_TRACKED_BIT) && !(flags & XR_VIEW_STATE_POSITION_VALID_BIT));
        return flags != 0;
    });
    EXPECT_TRUE(located);
    EXPECT_EQ(count, 2u);
}

// A layer of a type the runtime does not compose is refused, not dropped.
TEST(Validation, UnknownLayerTypesAreRefused) {
    XrEnvironment environment;
    GlApplication app;
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    const XrSpace local = LocalSpace(app.session);
    BeginFocused(app.session);
    XrFrameState frame{XR_TYPE_FRAME_STATE};
    ASSERT_EQ(xrWaitFrame(app.session, nullptr, &frame), XR_SUCCESS);
    ASSERT_EQ(xrBeginFrame(app.session, nullptr), XR_SUCCESS);
    XrCompositionLayerQuad cylinderLike{static_cast<XrStructureType>(1000017000)};  // XR_KHR_composition_layer_cylinder
    cylinderLike.space = local;
    const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&cylinderLike)};
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = frame.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    end.layerCount = 1;
    end.layers = layers;
    EXPECT_EQ(xrEndFrame(app.session, &end), XR_ERROR_LAYER_INVALID);
}

}  // namespace
}  // namespace openxr_test
