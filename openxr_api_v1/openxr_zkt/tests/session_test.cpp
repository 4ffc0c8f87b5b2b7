// OpenGL sessions through the loader: creation checks, swapchains and the frame loop of a
// Deviceless session with the real trackd.
#include <epoxy/gl.h>
#include <openxr/openxr.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "support/gl_application.hpp"
#include "support/projection_layer.hpp"
#include "support/swapchain_frames.hpp"
#include "support/xr_environment.hpp"

namespace openxr_test {
namespace {

using States = std::vector<XrSessionState>;

// Passed to each xrBeginSession call in these tests. The null in the middle is the `next` chain,
// so no extension struct accompanies the begin.
constexpr XrSessionBeginInfo kStereoBegin{XR_TYPE_SESSION_BEGIN_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};

// Describes a plain 2D colour image: one sample, one face, one layer, one mip level. Tests that
// need something else change a single property, by passing `flags` or by altering a copy of the
// result, so a refusal can be traced to that one property.
XrSwapchainCreateInfo SwapchainInfo(std::uint32_t width, std::uint32_t height, XrSwapchainCreateFlags flags = 0) {
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.createFlags = flags;
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
    info.format = GL_RGBA8;
    info.sampleCount = 1;
    info.width = width;
    info.height = height;
    info.faceCount = 1;
    info.arraySize = 1;
    info.mipCount = 1;
    return info;
}

// Walks session creation through its refusals in turn, then one success, checking the event queue
// as it goes. A creation refused for a missing requirements call still leaves IDLE and READY
// queued, while one refused because a session already exists queues nothing.
TEST(Session, CreationChecksKeepTheirQueuedEvents) {
    XrEnvironment environment;
    // Passing false makes the constructor skip the graphics requirements query. With the default
    // argument the first creation below could not meet the missing-call error.
    GlApplication app(false);
    const vaxo::openxr::GraphicsBindingEGL binding = app.Binding();
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO, &binding, 0, app.system};
    XrSession session = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateSession(app.instance, &info, &session), XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING);
    EXPECT_EQ(DrainStates(app.instance), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));

    // An extension function, so its pointer is looked up through the instance instead of being
    // called by name.
    auto requirements =
        Resolve<PFN_xrGetOpenGLGraphicsRequirementsKHR>(app.instance, "xrGetOpenGLGraphicsRequirementsKHR");
    XrGraphicsRequirementsOpenGLKHR gl{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
    // Satisfies the precondition for the creations that follow, so their errors come from the
    // binding chain alone.
    ASSERT_EQ(requirements(app.instance, app.system, &gl), XR_SUCCESS);

    // Bindings of extensions that were not enabled are passed over, as is the Win32 type.
    const vaxo::openxr::GraphicsBindingD3D11 d3d{XR_TYPE_GRAPHICS_BINDING_D3D11_KHR, nullptr, nullptr};
    // The chain runs win32, then xlib, then d3d, then null. The application enabled only the EGL
    // extension, so the search has to follow each `next` pointer to the end and finish without a
    // usable binding.
    const vaxo::openxr::GraphicsBindingOpenGLXlib xlib{XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR, &d3d};
    const XrBaseInStructure win32{XR_TYPE_GRAPHICS_BINDING_OPENGL_WIN32_KHR,
                                  reinterpret_cast<const XrBaseInStructure*>(&xlib)};
    info.next = &win32;
    EXPECT_EQ(xrCreateSession(app.instance, &info, &session), XR_ERROR_GRAPHICS_DEVICE_INVALID);
    // A binding without its context or without the loader entry.
    for (const bool dropContext : {true, false}) {
        // Each pass starts from a fresh copy with one member cleared: the context on the first
        // pass, getProcAddress on the second. The original stays whole because it is used again
        // further down.
        vaxo::openxr::GraphicsBindingEGL incomplete = binding;
        (dropContext ? incomplete.context : incomplete.getProcAddress) = nullptr;
        info.next = &incomplete;
        EXPECT_EQ(xrCreateSession(app.instance, &info, &session), XR_ERROR_GRAPHICS_DEVICE_INVALID);
    }
    // Empties the queue after the refused attempts, so that the states compared below can come
    // only from the creation that succeeds.
    DrainStates(app.instance);

    // Stores the handle in app.session, which lets the application's destructor clean up if a
    // later ASSERT leaves the test early.
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    // The binding's set-up leaves the application's context current.
    EXPECT_EQ(vaxo::platform::gl::GetCurrentContext().context, app.handles.context);
    // Exactly one IDLE and READY pair, in that order. A leftover from an earlier attempt would
    // make the list longer and fail the comparison.
    EXPECT_EQ(DrainStates(app.instance), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
    // Until here `next` points at the loop's local copy, whose lifetime is over. With the complete
    // binding in its place, the existing session is the one reason left for the refusal.
    info.next = &binding;
    XrSession second = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateSession(app.instance, &info, &second), XR_ERROR_LIMIT_REACHED);
    EXPECT_TRUE(DrainStates(app.instance).empty());
    // READY is not yet running: without xrBeginSession, both asking to exit and ending are
    // refused.
    EXPECT_EQ(xrRequestExitSession(app.session), XR_ERROR_SESSION_NOT_RUNNING);
    EXPECT_EQ(xrEndSession(app.session), XR_ERROR_SESSION_NOT_RUNNING);
    EXPECT_EQ(xrDestroySession(app.session), XR_SUCCESS);
    // The destructor destroys any session handle that is not null, so this keeps it from
    // destroying the same session twice.
    app.session = XR_NULL_HANDLE;
    EXPECT_TRUE(DrainStates(app.instance).empty());
}

TEST(Session, WithoutAnyDisplayCreationFails) {
    XrEnvironment environment("");
    // The default constructor makes the requirements call and CreateSession supplies a full
    // binding, so neither of the graphics errors from the test above can hide the runtime failure
    // expected here.
    GlApplication app;
    EXPECT_EQ(app.CreateSession(), XR_ERROR_RUNTIME_FAILURE);
}

// Covers a swapchain's life on a session that was created but not begun: formats, handle values,
// image enumeration, the acquire, wait and release order, and static images.
TEST(Session, SwapchainsCycleTheirImagesInOrder) {
    XrEnvironment environment;
    GlApplication app;
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    std::uint32_t count = 0;
    // There is room for four although two are expected, so an extra format would show up in
    // `count` instead of ending in a size error.
    std::int64_t formats[4] = {};
    ASSERT_EQ(xrEnumerateSwapchainFormats(app.session, 4, &count, formats), XR_SUCCESS);
    ASSERT_EQ(count, 2u);
    // OpenXR lists formats from most to least preferred, which makes the order part of the check:
    // sRGB comes before plain RGBA8.
    EXPECT_EQ(formats[0], GL_SRGB8_ALPHA8);
    EXPECT_EQ(formats[1], GL_RGBA8);

    const XrSwapchainCreateInfo info = SwapchainInfo(64, 32);
    XrSwapchain first = XR_NULL_HANDLE, second = XR_NULL_HANDLE, third = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &first), XR_SUCCESS);
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &second), XR_SUCCESS);
    EXPECT_NE(first, second);
    // `second` is overwritten by the next creation, so the old value is saved here for the two
    // comparisons that need it.
    const XrSwapchain destroyed = second;
    ASSERT_EQ(xrDestroySwapchain(second), XR_SUCCESS);
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &second), XR_SUCCESS);
    EXPECT_NE(second, destroyed);  // no id is reused, so a stale handle names nothing
    // Destroying leaves the variable `first` unchanged, and its old value is compared with the new
    // handle below.
    ASSERT_EQ(xrDestroySwapchain(first), XR_SUCCESS);
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &third), XR_SUCCESS);
    EXPECT_NE(third, first);
    EXPECT_NE(third, destroyed);
    // Differs from the accepted description in its face count alone, so six faces must be what
    // causes the refusal.
    XrSwapchainCreateInfo cube = info;
    cube.faceCount = 6;
    XrSwapchain refused = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateSwapchain(app.session, &cube, &refused), XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED);

    // A capacity of 0 asks for the count alone, so the image array may be null.
    EXPECT_EQ(xrEnumerateSwapchainImages(third, 0, &count, nullptr), XR_SUCCESS);
    EXPECT_EQ(count, 3u);
    // The caller has to set the struct type in each element before the runtime fills the array,
    // hence the initial value for all three.
    std::vector<XrSwapchainImageOpenGLKHR> images(3, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR});
    auto* base = reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data());
    // Room for two when three are needed has to give an error, not a partly filled array.
    EXPECT_EQ(xrEnumerateSwapchainImages(third, 2, &count, base), XR_ERROR_SIZE_INSUFFICIENT);
    ASSERT_EQ(xrEnumerateSwapchainImages(third, 3, &count, base), XR_SUCCESS);
    // glIsTexture asks the context that is current on this thread, the application's own. The
    // names must therefore be usable there, not just inside the runtime.
    for (const auto& image : images) EXPECT_TRUE(glIsTexture(image.image)) << image.image;

    // Lies outside the valid range of 0 to 2, so an acquire that succeeds without writing an index
    // is noticed.
    std::uint32_t index = 99;
    const XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, nullptr, XR_INFINITE_DURATION};
    // Acquires all three images with no wait or release in between, giving 0, 1 and 2. Acquiring
    // does not depend on the earlier images having been returned.
    for (std::uint32_t expected = 0; expected < 3; ++expected) {
        ASSERT_EQ(xrAcquireSwapchainImage(third, nullptr, &index), XR_SUCCESS);
        EXPECT_EQ(index, expected);
    }
    // The application now holds all three images, so a fourth acquire has nothing to hand out.
    EXPECT_EQ(xrAcquireSwapchainImage(third, nullptr, &index), XR_ERROR_CALL_ORDER_INVALID);
    EXPECT_EQ(xrReleaseSwapchainImage(third, nullptr), XR_ERROR_CALL_ORDER_INVALID);  // not waited
    // Waits work on the oldest acquired image, here 0. The second wait is refused because image 0
    // has been waited on but not released. Once it is released, the next acquire wraps round and
    // returns 0 again, while 1 and 2 are still held.
    ASSERT_EQ(xrWaitSwapchainImage(third, &wait), XR_SUCCESS);
    EXPECT_EQ(xrWaitSwapchainImage(third, &wait), XR_ERROR_CALL_ORDER_INVALID);
    ASSERT_EQ(xrReleaseSwapchainImage(third, nullptr), XR_SUCCESS);
    ASSERT_EQ(xrAcquireSwapchainImage(third, nullptr, &index), XR_SUCCESS);
    EXPECT_EQ(index, 0u);

    // A static swapchain has a single image that can be acquired once in its life. Even after a
    // correct release, another acquire counts as a call order error.
    XrSwapchain still = XR_NULL_HANDLE;
    const XrSwapchainCreateInfo staticInfo = SwapchainInfo(16, 16, XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT);
    ASSERT_EQ(xrCreateSwapchain(app.session, &staticInfo, &still), XR_SUCCESS);
    EXPECT_EQ(xrEnumerateSwapchainImages(still, 0, &count, nullptr), XR_SUCCESS);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(xrAcquireSwapchainImage(still, nullptr, &index), XR_SUCCESS);
    ASSERT_EQ(xrWaitSwapchainImage(still, &wait), XR_SUCCESS);
    ASSERT_EQ(xrReleaseSwapchainImage(still, nullptr), XR_SUCCESS);
    EXPECT_EQ(xrAcquireSwapchainImage(still, nullptr, &index), XR_ERROR_CALL_ORDER_INVALID);
    // The number 77 is cast straight to a handle. Destroying it must end in an error code, with no
    // access to whatever the value might point at.
    EXPECT_EQ(xrDestroySwapchain(reinterpret_cast<XrSwapchain>(std::uintptr_t{77})), XR_ERROR_HANDLE_INVALID);
}

// One frame of the application: a colour in the swapchain, shown as both eyes' projection.
class FrameLoop {
public:
    // Borrows the session, swapchain and space, and destroys none of them. They must stay valid
    // for as long as frames are run.
    FrameLoop(GlApplication& app, XrSwapchain swapchain, XrSpace space)
        : frames_(app.session, swapchain), swapchain_(swapchain), space_(space) {}

    // Runs one frame and hands its timing back through `state`. The 64 by 32 given to the layer
    // has to match the swapchain's size, which the test sets separately. The layer is a named
    // local so that it outlives the call that receives its header.
    XrResult Frame(XrFrameState& state) {
        const SameImageProjection layer(swapchain_, space_, 64, 32);
        return frames_.Frame({200, 100, 50, 255}, {layer.Header()}, state);
    }

private:
    SwapchainFrames frames_;
    XrSwapchain swapchain_;
    XrSpace space_;
};

// Takes one session through its whole life: idle, ready, a first frame up to focused, tracked
// views, a second frame, then the exit request and the end. The event queue is drained at each
// stage, so each comparison sees just the states caused by the step before it.
TEST(Session, DevicelessFrameLoopRunsEndToEnd) {
    XrEnvironment environment;
    GlApplication app;
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    EXPECT_EQ(DrainStates(app.instance), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
    XrReferenceSpaceCreateInfo spaceInfo{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    // The zeroed struct would hold a quaternion of length 0, which is not a rotation. Setting w to
    // 1 gives the identity pose.
    spaceInfo.poseInReferenceSpace.orientation.w = 1.0f;
    XrSpace local = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateReferenceSpace(app.session, &spaceInfo, &local), XR_SUCCESS);
    const XrSwapchainCreateInfo swapchainInfo = SwapchainInfo(64, 32);
    XrSwapchain swapchain = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(app.session, &swapchainInfo, &swapchain), XR_SUCCESS);

    // Before the session is begun, the state error takes precedence over the call order error that
    // the same call gives a few lines further on.
    EXPECT_EQ(xrBeginFrame(app.session, nullptr), XR_ERROR_SESSION_NOT_RUNNING);
    ASSERT_EQ(xrBeginSession(app.session, &kStereoBegin), XR_SUCCESS);
    EXPECT_EQ(xrBeginSession(app.session, &kStereoBegin), XR_ERROR_SESSION_RUNNING);
    // Ending is allowed in the STOPPING state only, and nothing has asked the session to exit yet.
    EXPECT_EQ(xrEndSession(app.session), XR_ERROR_SESSION_NOT_STOPPING);
    EXPECT_EQ(xrBeginFrame(app.session, nullptr), XR_ERROR_CALL_ORDER_INVALID);  // no wait yet

    FrameLoop loop(app, swapchain, local);
    XrFrameState state{};
    ASSERT_EQ(loop.Frame(state), XR_SUCCESS);
    // One sixtieth of a second in nanoseconds: 1,000,000,000 / 60 = 16,666,666.67, rounded up.
    EXPECT_EQ(state.predictedDisplayPeriod, 16'666'667);
    // A single finished frame is enough to move the session through all three states, and each one
    // is reported as its own event.
    EXPECT_EQ(DrainStates(app.instance),
              (States{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED}));

    // Views are located once the native session runs and trackd's poses arrive (slowly on a
    // loaded machine under the sanitizers).
    XrViewState viewState{XR_TYPE_VIEW_STATE};
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    // Polls until the runtime reports some valid part of a view pose. The lambda captures by
    // reference, so `viewState` and `views` keep the values of the successful attempt for the
    // checks below. Each attempt asks about the first frame's display time, since no new frame is
    // run while waiting.
    const bool tracked = waitUntil(std::chrono::seconds(90), [&] {
        const XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                      state.predictedDisplayTime, local};
        std::uint32_t count = 0;
        return xrLocateViews(app.session, &locate, &viewState, 2, &count, views) == XR_SUCCESS &&
               viewState.viewStateFlags != 0;
    });
    ASSERT_TRUE(tracked);
    // The two lowest bits are orientation valid and position valid. The polling above accepts any
    // flag, so this insists on both.
    EXPECT_EQ(viewState.viewStateFlags & 3u, 3u);
    // Angles grow to the right and upwards, so a swapped pair of edges would give a mirrored or
    // upside-down image.
    EXPECT_LT(views[0].fov.angleLeft, views[0].fov.angleRight);
    EXPECT_GT(views[0].fov.angleUp, views[0].fov.angleDown);
    EXPECT_LT(views[0].pose.position.x, views[1].pose.position.x);  // left eye on the left
    // A frame on the running session goes through the compositor's submit.
    ASSERT_EQ(loop.Frame(state), XR_SUCCESS);

    // The states come back down from focused one at a time. No further frame is needed to reach
    // STOPPING.
    ASSERT_EQ(xrRequestExitSession(app.session), XR_SUCCESS);
    EXPECT_EQ(DrainStates(app.instance),
              (States{XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING}));
    // Permitted now that the session is stopping. EXITING follows IDLE because the application
    // itself asked to leave.
    ASSERT_EQ(xrEndSession(app.session), XR_SUCCESS);
    EXPECT_EQ(DrainStates(app.instance), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
    EXPECT_EQ(xrWaitFrame(app.session, nullptr, &state), XR_ERROR_SESSION_NOT_RUNNING);
}

// The native session's start fails (no server to start) and it goes back to idle by itself:
// the application's session still ends, and nothing it calls after the end succeeds.
TEST(Session, ASessionWhoseServerCannotStartStillEnds) {
    XrEnvironment environment;
    // Removed before the session is created and begun, so there is no server program in the
    // install directory when the native session tries to start.
    std::filesystem::remove(environment.root() / "install" / "bin" / "trackd");
    GlApplication app;
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    ASSERT_EQ(xrBeginSession(app.session, &kStereoBegin), XR_SUCCESS);
    XrFrameState state{XR_TYPE_FRAME_STATE};
    // The frame calls keep succeeding although the server cannot start, so the application's loop
    // does not have to handle the failure.
    ASSERT_EQ(xrWaitFrame(app.session, nullptr, &state), XR_SUCCESS);
    ASSERT_EQ(xrBeginFrame(app.session, nullptr), XR_SUCCESS);
    const XrFrameEndInfo frameEnd{XR_TYPE_FRAME_END_INFO, nullptr, state.predictedDisplayTime,
                                  XR_ENVIRONMENT_BLEND_MODE_OPAQUE, 0, nullptr};
    ASSERT_EQ(xrEndFrame(app.session, &frameEnd), XR_SUCCESS);
    ASSERT_EQ(xrRequestExitSession(app.session), XR_SUCCESS);
    // Discards what has been queued so far without comparing it. The check after the end then
    // covers just the final two states.
    DrainStates(app.instance);
    EXPECT_EQ(xrEndSession(app.session), XR_SUCCESS);
    EXPECT_EQ(DrainStates(app.instance), (States{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
    EXPECT_EQ(xrWaitFrame(app.session, nullptr, &state), XR_ERROR_SESSION_NOT_RUNNING);
    EXPECT_EQ(xrEndSession(app.session), XR_ERROR_SESSION_NOT_RUNNING);
}

// Checks the pairing of wait, begin and end across two frames and two threads, then the validation
// in xrEndFrame, and last the destruction of a session that is still running.
TEST(Session, FrameCallsKeepTheirOrder) {
    XrEnvironment environment;
    GlApplication app;
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    ASSERT_EQ(xrBeginSession(app.session, &kStereoBegin), XR_SUCCESS);
    XrFrameState state{XR_TYPE_FRAME_STATE};
    ASSERT_EQ(xrWaitFrame(app.session, nullptr, &state), XR_SUCCESS);
    // A second wait before the first frame was begun blocks until another thread begins it.
    std::atomic<bool> begun{false};
    // Atomic because the main thread reads it while the waiter may be writing. `secondWait` and
    // `secondState` can be plain variables, as they are read only after the join.
    std::atomic<bool> secondWaitReturned{false};
    XrResult secondWait = XR_ERROR_RUNTIME_FAILURE;
    XrFrameState secondState{XR_TYPE_FRAME_STATE};
    std::thread waiter([&] {
        secondWait = xrWaitFrame(app.session, nullptr, &secondState);
        EXPECT_TRUE(begun.load()) << "the wait returned before the frame was begun";
        secondWaitReturned = true;
    });
    // Gives the waiter time to enter its call. A wait that does not block would have returned by
    // now and set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(secondWaitReturned.load());
    // Must be set before the begin call. The waiter can wake while xrBeginFrame is still running,
    // and its own check would fail if the flag were set afterwards.
    begun = true;
    ASSERT_EQ(xrBeginFrame(app.session, nullptr), XR_SUCCESS);
    waiter.join();
    ASSERT_EQ(secondWait, XR_SUCCESS);
    // The two waits belong to different frames, so the second one has to predict a later display
    // time.
    EXPECT_GT(secondState.predictedDisplayTime, state.predictedDisplayTime);
    // This begin belongs to the second wait. XR_FRAME_DISCARDED is a success code: the unfinished
    // first frame is dropped and the second is now open.
    ASSERT_EQ(xrBeginFrame(app.session, nullptr), XR_FRAME_DISCARDED);  // the first frame was never ended
    // Both waits have been used up, so there is no frame left to begin.
    EXPECT_EQ(xrBeginFrame(app.session, nullptr), XR_ERROR_CALL_ORDER_INVALID);
    // The open frame is the second one, so the end calls below use its display time.
    state = secondState;

    // Each refused end below has one wrong field, which is put right before the next attempt. The
    // valid end can still succeed because a refusal leaves the frame open.
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_ADDITIVE;
    EXPECT_EQ(xrEndFrame(app.session, &end), XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED);
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    end.displayTime = 0;
    EXPECT_EQ(xrEndFrame(app.session, &end), XR_ERROR_TIME_INVALID);
    end.displayTime = state.predictedDisplayTime;
    // `layers` is still null here, so the count has to be rejected before the array is read.
    // Seventeen is one more than the 16 layers OpenXR requires a runtime to support.
    end.layerCount = 17;
    EXPECT_EQ(xrEndFrame(app.session, &end), XR_ERROR_LAYER_LIMIT_EXCEEDED);
    end.layerCount = 0;
    EXPECT_EQ(xrEndFrame(app.session, &end), XR_SUCCESS);  // no layers: a cleared frame
    // The successful end closed the frame, so the same arguments are now out of order.
    EXPECT_EQ(xrEndFrame(app.session, &end), XR_ERROR_CALL_ORDER_INVALID);

    // Destroying a running session ends the native session itself and queues nothing.
    DrainStates(app.instance);
    EXPECT_EQ(xrDestroySession(app.session), XR_SUCCESS);
    app.session = XR_NULL_HANDLE;
    XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
    EXPECT_EQ(xrPollEvent(app.instance, &event), XR_EVENT_UNAVAILABLE);
}

}  // namespace
}  // namespace openxr_test

namespace openxr_test {
namespace {

// Measures pacing over a run of empty frames, then checks that the queued state events carry times
// that fit between the creation of the session and the last frame.
TEST(Session, FramesArePacedToTheDisplayPeriodAndEventsCarryTheirTime) {
    XrEnvironment environment;
    GlApplication app;
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
    // Takes just the first event. READY stays in the queue and is read by the loop at the end of
    // the test.
    ASSERT_EQ(xrPollEvent(app.instance, &event), XR_SUCCESS);  // IDLE
    const XrTime idleTime = reinterpret_cast<XrEventDataSessionStateChanged&>(event).time;
    EXPECT_GT(idleTime, 2);
    ASSERT_EQ(xrBeginSession(app.session, &kStereoBegin), XR_SUCCESS);
    constexpr int kFrames = 12;
    XrFrameState first{XR_TYPE_FRAME_STATE}, last{XR_TYPE_FRAME_STATE};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        // Frame 0 goes to `first` and each later frame overwrites `last`, so after the loop `last`
        // belongs to frame 11.
        XrFrameState& state = i == 0 ? first : last;
        state = {XR_TYPE_FRAME_STATE};
        ASSERT_EQ(xrWaitFrame(app.session, nullptr, &state), XR_SUCCESS);
        ASSERT_EQ(xrBeginFrame(app.session, nullptr), XR_SUCCESS);
        XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO, nullptr, state.predictedDisplayTime,
                           XR_ENVIRONMENT_BLEND_MODE_OPAQUE, 0, nullptr};
        ASSERT_EQ(xrEndFrame(app.session, &end), XR_SUCCESS);
    }
    // A lower bound only: a loaded machine may run slower, never faster than the display.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Twelve waits span eleven periods, and one more is allowed as slack, leaving ten. With a
    // period of 16,666,667 ns the loop must take at least 166,666,670 ns.
    EXPECT_GE(elapsed, std::chrono::nanoseconds(first.predictedDisplayPeriod * (kFrames - 2)));
    EXPECT_GE(last.predictedDisplayTime - first.predictedDisplayTime, first.predictedDisplayPeriod * (kFrames - 2));
    // The first ended frame moved the session on; those events are stamped with that moment.
    XrTime previous = idleTime;
    // Reads READY and then the states that the first frame brought about, stopping when the queue
    // is empty. The limit of 8 keeps the loop finite. Equal times are accepted, since several
    // states may be entered at the same moment.
    for (int i = 0; i < 8 && xrPollEvent(app.instance, &event) == XR_SUCCESS; ++i) {
        const XrTime time = reinterpret_cast<XrEventDataSessionStateChanged&>(event).time;
        EXPECT_GE(time, previous);
        previous = time;
    }
    // Also fails if the loop found no event at all, because `previous` would still equal the idle
    // time.
    EXPECT_GT(previous, idleTime);
    EXPECT_LE(previous, last.predictedDisplayTime);
}

// Tries handles of three kinds: invented, null, and once valid but since destroyed. All are to be
// answered with XR_ERROR_HANDLE_INVALID.
TEST(Session, StaleAndMadeUpHandlesAreRefused) {
    XrEnvironment environment;
    GlApplication app;
    ASSERT_EQ(app.CreateSession(), XR_SUCCESS);
    // A non-null value that no call returned. The runtime has to look it up rather than follow it
    // as a pointer.
    const auto madeUp = reinterpret_cast<XrSession>(std::uintptr_t{0x1234});
    XrFrameState state{XR_TYPE_FRAME_STATE};
    std::uint32_t count = 0;
    const XrSwapchainCreateInfo info = SwapchainInfo(16, 16);
    XrSwapchain swapchain = XR_NULL_HANDLE;
    XrReferenceSpaceCreateInfo spaceInfo{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    spaceInfo.poseInReferenceSpace.orientation.w = 1.0f;
    XrSpace space = XR_NULL_HANDLE;
    // Every session call with a handle that is not the live session.
    for (const XrSession session : {madeUp, XrSession{XR_NULL_HANDLE}}) {
        EXPECT_EQ(xrBeginSession(session, &kStereoBegin), XR_ERROR_HANDLE_INVALID);
        EXPECT_EQ(xrWaitFrame(session, nullptr, &state), XR_ERROR_HANDLE_INVALID);
        EXPECT_EQ(xrBeginFrame(session, nullptr), XR_ERROR_HANDLE_INVALID);
        EXPECT_EQ(xrRequestExitSession(session), XR_ERROR_HANDLE_INVALID);
        EXPECT_EQ(xrEndSession(session), XR_ERROR_HANDLE_INVALID);
        EXPECT_EQ(xrEnumerateSwapchainFormats(session, 0, &count, nullptr), XR_ERROR_HANDLE_INVALID);
        EXPECT_EQ(xrCreateSwapchain(session, &info, &swapchain), XR_ERROR_HANDLE_INVALID);
        EXPECT_EQ(xrCreateReferenceSpace(session, &spaceInfo, &space), XR_ERROR_HANDLE_INVALID);
        EXPECT_EQ(xrDestroySession(session), XR_ERROR_HANDLE_INVALID);
    }
    // The same descriptions that were refused in the loop succeed with the live session, which
    // shows that the handle alone was at fault there.
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &swapchain), XR_SUCCESS);
    ASSERT_EQ(xrCreateReferenceSpace(app.session, &spaceInfo, &space), XR_SUCCESS);
    ASSERT_EQ(xrDestroySwapchain(swapchain), XR_SUCCESS);
    std::uint32_t index = 0;
    EXPECT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_ERROR_HANDLE_INVALID);  // stale
    EXPECT_EQ(xrDestroySwapchain(swapchain), XR_ERROR_HANDLE_INVALID);
    ASSERT_EQ(xrDestroySpace(space), XR_SUCCESS);
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    // Both arguments are the destroyed space, so the lookup has to fail before any pose is worked
    // out.
    EXPECT_EQ(xrLocateSpace(space, space, 1, &location), XR_ERROR_HANDLE_INVALID);

    // After the session is gone its handle is stale.
    const XrSession stale = app.session;
    // Destroys through a copy, so the old value is still at hand after app.session is cleared for
    // the destructor.
    ASSERT_EQ(xrDestroySession(stale), XR_SUCCESS);
    app.session = XR_NULL_HANDLE;
    EXPECT_EQ(xrBeginSession(stale, &kStereoBegin), XR_ERROR_HANDLE_INVALID);
    EXPECT_EQ(xrDestroySession(stale), XR_ERROR_HANDLE_INVALID);
}

// Uses the instance and system only and creates no session. A capacity larger than needed must
// succeed and leave the surplus elements alone.
TEST(Session, ViewConfigurationsFitALargerArray) {
    XrEnvironment environment;
    GlApplication app;
    std::uint32_t count = 0;
    ASSERT_EQ(xrEnumerateViewConfigurations(app.instance, app.system, 0, &count, nullptr), XR_SUCCESS);
    ASSERT_GE(count, 1u);
    // Filled with a value that is no real configuration, so any write beyond the reported count
    // can be seen.
    std::vector<XrViewConfigurationType> types(count + 3, XR_VIEW_CONFIGURATION_TYPE_MAX_ENUM);
    ASSERT_EQ(xrEnumerateViewConfigurations(app.instance, app.system, count + 3, &count, types.data()), XR_SUCCESS);
    EXPECT_EQ(types[0], XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO);
    EXPECT_EQ(types[count], XR_VIEW_CONFIGURATION_TYPE_MAX_ENUM);  // nothing written past the count
    // With a count of 1 the smaller capacity would be 0, which is a request for the count and
    // succeeds. The size error can be tested only when there are two or more.
    if (count > 1) {
        EXPECT_EQ(xrEnumerateViewConfigurations(app.instance, app.system, count - 1, &count, types.data()),
                  XR_ERROR_SIZE_INSUFFICIENT);
    }
}

}  // namespace
}  // namespace openxr_test
