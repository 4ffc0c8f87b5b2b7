// Session create, begin, end, exit request and destroy, the state machine and the event queue.
#include <cmath>
#include <cstdio>

#include "openxr_zkt/helper_exports.hpp"
#include "openxr_zkt/native_results.hpp"
#include "openxr_zkt/openxr_runtime.hpp"
#include "session/settings_api.hpp"
#include "session/vaxo_zorq_api.hpp"

namespace vaxo::openxr {
namespace {

namespace native = zorq::viewcore;
constexpr std::uint8_t kNativeSessionMode = 1;
constexpr std::uint8_t kNativeSessionFlag = 0;

// The first structure of the chain whose type and extension match.
const XrBaseInStructure* TakenBinding(const OpenXrRuntime& runtime, const void* next) {
    // A binding whose extension is not enabled is passed over, not refused: with just Direct3D 11
    // enabled, a D3D12 binding followed by a D3D11 one yields the second.
    for (auto* s = static_cast<const XrBaseInStructure*>(next); s != nullptr; s = s->next) {
        if (s->type == XR_TYPE_GRAPHICS_BINDING_D3D11_KHR && runtime.d3d11Enabled) return s;
        if (s->type == XR_TYPE_GRAPHICS_BINDING_D3D12_KHR && runtime.d3d12Enabled) return s;
        if (s->type == XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR && runtime.openglEnabled) return s;
        if (s->type == XR_TYPE_GRAPHICS_BINDING_EGL_MNDX && runtime.eglEnabled) return s;
    }
    return nullptr;
}

}  // namespace

XrSession OpenXrRuntime::NewSessionHandle() {
    // The counter is raised before use, so the first handle is 1 and not XR_NULL_HANDLE. Being
    // static, it goes on counting across sessions, and a new session does not get an old one's
    // handle.
    static std::atomic<std::uint64_t> lastSessionId{0};
    return reinterpret_cast<XrSession>(static_cast<std::uintptr_t>(++lastSessionId));
}

// The caller must hold stateMutex. The loop follows the flags until no transition applies and
// queues an event for each step, so one call can report several. From Focused, an exit request
// queues Visible, Synchronized and Stopping, and rests there until sessionEnded is set.
void OpenXrRuntime::UpdateSessionState(bool pushCurrent) {
    // Each event carries the time of the change it reports.
    const double time = static_cast<double>(RuntimeClockNowNs());
    // Reports a state that was set directly, which the loop would not queue since it reports just
    // the states it moves to.
    if (pushCurrent) eventQueue.push_back({sessionState, time});
    for (;;) {
        std::int32_t next = sessionState;
        switch (sessionState) {
            // Idle is both the start and the end of a session; sessionEnded tells which way it
            // leads.
            case kStateIdle: next = sessionEnded ? kStateExiting : kStateReady; break;
            case kStateReady:
                if (framesEnded > 0) next = kStateSynchronized;
                break;
            case kStateSynchronized:
                // The exit must be tested before visibility. In the other order an exit request
                // would send Visible to Synchronized and back again without end while
                // visibilityAllowed is set.
                if (exitRequested) next = kStateStopping;
                else if (visibilityAllowed) next = kStateVisible;
                break;
            case kStateVisible:
                if (exitRequested) next = kStateSynchronized;
                else if (frameFocused) next = kStateFocused;
                break;
            case kStateFocused:
                if (exitRequested || !frameFocused) next = kStateVisible;
                break;
            case kStateStopping:
                if (sessionEnded) next = kStateIdle;
                break;
            default: break;
        }
        if (next == sessionState) return;
        sessionState = next;
        eventQueue.push_back({sessionState, time});
        frameCondition.notify_all();
    }
}

void OpenXrRuntime::WakeFrameWaiters() {
    // Taking the mutex orders the flag change before a waiter's next look at it.
    { std::lock_guard lock(frameMutex); }
    frameCondition.notify_all();
}

// Polls about once a millisecond and gives up after nativeRunningWait. The caller is not told
// whether the session runs, went idle, could not be read or ran out of time.
void OpenXrRuntime::WaitForNativeRunning(NativeSession* session) {
    const auto deadline = SteadyClock::now() + Timings().nativeRunningWait;
    while (SteadyClock::now() < deadline) {
        std::int32_t state = 0;
        if (native::vaxo_zorqGetSessionState(session, &state) != 0 || state == native::kSessionRunning ||
            state == native::kSessionIdle) {
            return;  // running, or its start failed and it went back to idle
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

XrResult OpenXrRuntime::xrCreateSession(XrInstance, const XrSessionCreateInfo* createInfo, XrSession* session) {
    if (createInfo == nullptr || session == nullptr || createInfo->type != XR_TYPE_SESSION_CREATE_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (!systemAcquired || createInfo->systemId != 1) return XR_ERROR_SYSTEM_INVALID;
    // One session at a time: the session state belongs to the runtime object itself.
    if (sessionCreated) return XR_ERROR_LIMIT_REACHED;
    {
        std::lock_guard lock(frameMutex);
        // Cleared before the state machine runs, as a framesEnded left from before would carry
        // Ready straight to Synchronized.
        framesWaited = framesBegun = framesEnded = 0;
        frameEndInProgress = false;
    }
    // Must be false before the update below, or Idle would lead to Exiting instead of Ready.
    sessionEnded = false;
    {
        std::lock_guard lock(stateMutex);
        sessionState = kStateIdle;
        // Queues Idle and moves on to Ready in the same call. It stops there because no frame has
        // ended yet.
        UpdateSessionState(true);
    }
    const XrBaseInStructure* binding = TakenBinding(*this, createInfo->next);
    if (binding == nullptr) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    if (!graphicsRequirementsQueried) return XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING;
    if (binding->type == XR_TYPE_GRAPHICS_BINDING_D3D11_KHR) {
        // Negative results are errors; zero and positive ones are forms of success, so creation
        // goes on.
        if (const XrResult r = InitD3D11Binding(*reinterpret_cast<const GraphicsBindingD3D11*>(binding)); r < 0) {
            return r;
        }
        graphicsApi = kGraphicsD3D11;
    } else if (binding->type == XR_TYPE_GRAPHICS_BINDING_D3D12_KHR) {
        // The runtime's own Direct3D 11 device is made by the binding, in the device's share group.
        if (const XrResult r = InitD3D12Binding(*reinterpret_cast<const GraphicsBindingD3D12*>(binding)); r < 0) {
            return r;
        }
        graphicsApi = kGraphicsD3D12;
    } else {
        // Reached for the two OpenGL bindings, Xlib and EGL, as TakenBinding returns no other
        // type. The interop device is made first, and glMutex is held just for the binding.
        if (const XrResult r = CreateInteropDevice(); r < 0) return r;
        XrResult r = XR_SUCCESS;
        {
            std::lock_guard lock(graphics.glMutex);
            r = InitOpenGLBinding(*binding);
        }
        if (r < 0) {
            std::puts("Init OpenGL Failed");
            return r;
        }
        graphicsApi = kGraphicsOpenGL;
    }
    if (!FindDisplayDevice()) return XR_ERROR_RUNTIME_FAILURE;
    {
        // The runtime's own view space, against which SubmitQuadLayer locates its quads. It is
        // kept in viewSpaceRecord and also entered in referenceSpaces under a handle of its own.
        auto record = std::make_shared<SpaceRecord>();
        record->kind = kSpaceView;
        std::lock_guard lock(spaceMutex);
        record->handle = NewSpaceHandle();
        viewSpaceRecord = record;
        referenceSpaces[record->handle] = record;
    }
    const XrResult created = TranslateNativeResult(native::vaxo_zorqCreateSession(
        kProductName, &displayDevice, kNativeSessionMode, kNativeSessionFlag, &nativeSession));
    if (created != XR_SUCCESS) {
        std::lock_guard lock(stateMutex);
        sessionState = kStateIdle;
        UpdateSessionState(true);
        return created;
    }
    // The application's handle is made and written after the native session exists, so a failed
    // creation leaves *session untouched.
    const XrSession handle = NewSessionHandle();
    sessionHandle = handle;
    sessionHandleCopy = handle;
    *session = handle;
    // From here on FindDisplayDevice keeps the chosen display.
    sessionCreated = true;
    sessionEnded = false;
    std::lock_guard lock(stateMutex);
    UpdateSessionState(false);
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrBeginSession(XrSession, const XrSessionBeginInfo* beginInfo) {
    if (beginInfo == nullptr || beginInfo->type != XR_TYPE_SESSION_BEGIN_INFO) return XR_ERROR_VALIDATION_FAILURE;
    if (!IsViewConfigurationSupported(beginInfo->primaryViewConfigurationType)) return XR_ERROR_VALIDATION_FAILURE;
    if (sessionRunning) return XR_ERROR_SESSION_RUNNING;
    {
        std::lock_guard lock(stateMutex);
        // Ready is the one state from which a session can begin.
        if (sessionState != kStateReady) return XR_ERROR_SESSION_NOT_READY;
    }
    if (const XrResult r = TranslateNativeResult(native::vaxo_zorqBeginSession(nativeSession)); r != XR_SUCCESS) {
        return r;
    }
    // The stereo, colour and lens settings below are sent after this wait, which may also have
    // ended without the session running.
    WaitForNativeRunning(nativeSession);
    native::vaxo_zorqEnableStereo(nativeSession, 1);
    native::vaxo_zorqSetColorSpace(nativeSession, 0, 0, 2.2f);
    // Starts as false, so a query that does not write it leads to lens shift being switched on.
    bool lensShift = false;
    native::GetLensShiftEnabled(nativeSession, &lensShift);
    if (!lensShift) native::SetLensShiftEnabled(nativeSession, true);
    native::vaxo_zorqGetDisplaySpec(nativeSession, &displaySpec);
    // The origin is the middle of the panel's bottom edge, and the tilt, in radians, leans the top
    // towards -Z. A panel 0.6 by 0.3 without tilt has corners (-0.3, 0, 0) and (0.3, 0.3, 0); at a
    // tilt of 0.5236 the top lies at y = 0.26 and z = -0.15.
    const float w = displaySpec.widthM, h = displaySpec.heightM, t = displaySpec.tilt;
    displayBottomLeft = {-w / 2.0f, 0.0f, 0.0f};
    displayTopRight = {w / 2.0f, h * std::cos(t), -h * std::sin(t)};
    primaryViewConfigurationType = beginInfo->primaryViewConfigurationType;
    sessionRunning = true;
    {
        std::lock_guard lock(stateMutex);
        UpdateSessionState(false);
    }
    exitRequested = false;
    lastFrameTime = SteadyClock::now();
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrRequestExitSession(XrSession) {
    std::lock_guard lock(stateMutex);
    if (!sessionRunning || sessionState == kStateIdle || sessionState == kStateExiting) {
        return XR_ERROR_SESSION_NOT_RUNNING;
    }
    // The steps down to Stopping are queued at once from Synchronized, Visible or Focused. In
    // Ready the request stays pending until a first frame has ended.
    exitRequested = true;
    UpdateSessionState(false);
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrEndSession(XrSession) {
    if (!sessionRunning) return XR_ERROR_SESSION_NOT_RUNNING;
    {
        std::lock_guard lock(stateMutex);
        // The application must have been taken to Stopping by an exit request first.
        if (sessionState != kStateStopping) return XR_ERROR_SESSION_NOT_STOPPING;
    }
    // A native session whose server never started (or went) has gone back to idle by itself:
    // nothing runs that could be ended, and the application's session ends all the same.
    const std::int32_t ended = native::vaxo_zorqEndSession(nativeSession);
    if (ended != native::kSessionNotBegun) {
        // On a failure the flags are unchanged, so the session still counts as running and can be
        // ended again.
        if (const XrResult r = TranslateNativeResult(ended); r != XR_SUCCESS) return r;
    }
    // With this flag set, the update below goes from Stopping through Idle to Exiting and queues
    // both events.
    sessionEnded = true;
    {
        std::lock_guard lock(stateMutex);
        UpdateSessionState(false);
    }
    // Cleared before the waiters are woken, so that they find the session no longer running.
    sessionRunning = false;
    WakeFrameWaiters();
    if (displayWindow) displayWindow->ClearStarted();
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrDestroySession(XrSession) {
    // The flags change first and the waiters are woken next, so a thread blocked on a frame can
    // leave before the resources go.
    sessionRunning = false;
    sessionEnded = true;
    WakeFrameWaiters();
    // Joins both haptic workers, which switch their motors off on the way out.
    rumble.StopAll();
    // Everything made from the session goes with it, its GL objects while the application's
    // binding still holds: after this call the runtime touches neither its display nor its context.
    DestroyAllSwapchains();
    DestroyAllSpaces();
    CloseDisplayWindow();
    {
        // Drops the quad targets, copies and canvases while the graphics objects still exist; the
        // next session makes its own.
        std::lock_guard lock(graphics.contextMutex);
        frameTextures = {};
    }
    // A native session that fails to end or go is still left behind: the handle is gone either
    // way, and the graphics objects are released while the binding holds.
    std::int32_t nativeState = 0;
    const bool stateRead = native::vaxo_zorqGetSessionState(nativeSession, &nativeState) == 0;
    // An end is attempted unless the native session is known to be stopping already, so also when
    // its state could not be read.
    if (!stateRead || nativeState != native::kSessionStopping) native::vaxo_zorqEndSession(nativeSession);
    native::vaxo_zorqEnableStereo(nativeSession, 0);
    // The result is kept and returned at the very end, so a failure here does not cut the cleanup
    // short.
    const XrResult destroyed = TranslateNativeResult(native::vaxo_zorqDestroySession(&nativeSession));
    nativeSession = nullptr;
    sessionCreated = false;
    ResetSessionState();
    ReleaseGraphics();
    {
        std::lock_guard lock(frameMutex);
        framesWaited = framesBegun = framesEnded = 0;
        frameEndInProgress = false;
    }
    sessionHandleCopy = XR_NULL_HANDLE;
    return destroyed;
}

void OpenXrRuntime::ResetSessionState() {
    // Held throughout, so two resets cannot interleave. The frame, state and space mutexes are
    // taken under it one after another, not nested in each other.
    std::lock_guard reset(resetMutex);
    sessionHandle = XR_NULL_HANDLE;
    sessionCreated = false;
    {
        std::lock_guard lock(frameMutex);
        framesWaited = framesBegun = framesEnded = 0;
        frameEndInProgress = false;
        displayTimeLimit = 0;
    }
    {
        std::lock_guard lock(stateMutex);
        // Events not yet polled are lost here. The Unknown state has no transition in
        // UpdateSessionState, so polling without a session queues nothing new.
        eventQueue.clear();
        sessionState = kStateUnknown;
    }
    sessionRunning = false;
    lossPending = false;
    exitRequested = false;
    sessionEnded = false;
    std::lock_guard lock(spaceMutex);
    referenceSpaces.clear();
    actionTables.ResetForSession();
}

// Delivers at most one event per call, so an application calls it until it gets
// XR_EVENT_UNAVAILABLE.
XrResult OpenXrRuntime::xrPollEvent(XrInstance, XrEventDataBuffer* eventData) {
    if (eventData == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    ApplyPendingSpacePose();
    // The exchange reads and clears the flag in one step, so a change arriving meanwhile is not
    // lost. Several changes between two polls give one event, and queued state events wait for the
    // next call.
    if (actionTables.interactionProfileChanged.exchange(false)) {
        auto* event = reinterpret_cast<XrEventDataInteractionProfileChanged*>(eventData);
        event->type = XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED;
        event->next = nullptr;
        event->session = sessionHandle;
        return XR_SUCCESS;
    }
    // The state is copied so that SyncSessionSettings runs without stateMutex held.
    std::int32_t state = kStateUnknown;
    {
        std::lock_guard lock(stateMutex);
        state = sessionState;
    }
    if (nativeSession != nullptr && sessionCreated) SyncSessionSettings(nativeSession, state);
    std::lock_guard lock(stateMutex);
    // Picks up flags changed since the last update, such as a first ended frame, so their events
    // can go out in this very call.
    UpdateSessionState(false);
    if (eventQueue.empty()) return XR_EVENT_UNAVAILABLE;
    const SessionStateEvent front = eventQueue.front();
    eventQueue.pop_front();
    auto* event = reinterpret_cast<XrEventDataSessionStateChanged*>(eventData);
    event->type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
    event->next = nullptr;
    // The handle is filled in here and not when the event is queued, because Idle and Ready are
    // queued before the session has one.
    event->session = sessionHandle;
    // The cast needs the runtime's state numbers to equal those of XrSessionState.
    event->state = static_cast<XrSessionState>(front.state);
    event->time = static_cast<XrTime>(front.time);
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
